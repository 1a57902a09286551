#pragma once
// The control application's error value and results.
//
// An operation that can fail returns Result<T>; the error carries the text
// that the user or the log sees. Errors of the native bridge keep their own
// text form ("NativeLibError(...)").

#include <QString>

#include <tl/expected.hpp>

#include "bridge/reply.hpp"

namespace kx::app {

/// A failure with its text form.
struct AppError {
  QString message;

  AppError() = default;
  explicit AppError(QString text) : message(std::move(text)) {}
  explicit AppError(const char* text) : message(QString::fromUtf8(text)) {}
  static AppError fromBridge(const bridge::BridgeError& e) {
    return AppError(QString::fromStdString(bridge::to_string(e)));
  }
  const QString& text() const { return message; }
  friend bool operator==(const AppError&, const AppError&) = default;
};

template <class T>
using Result = tl::expected<T, AppError>;
using Status = tl::expected<void, AppError>;

inline tl::unexpected<AppError> fail(QString text) { return tl::unexpected(AppError(std::move(text))); }

/// A bridge result as an application result.
template <class T>
Result<T> fromBridge(const bridge::BridgeResult<T>& r) {
  if (!r) return tl::unexpected(AppError::fromBridge(r.error()));
  return *r;
}

}  // namespace kx::app

/// Inside a coroutine: `KX_CO_TRY(auto x, co_await f());` binds the value or
/// returns the error from the enclosing Task<Result<...>>.
#define KX_CO_TRY_CAT2(a, b) a##b
#define KX_CO_TRY_CAT(a, b) KX_CO_TRY_CAT2(a, b)
#define KX_CO_TRY(decl, expr)                                                  \
  auto KX_CO_TRY_CAT(kx_try_, __LINE__) = (expr);                              \
  if (!KX_CO_TRY_CAT(kx_try_, __LINE__))                                       \
    co_return tl::unexpected(std::move(KX_CO_TRY_CAT(kx_try_, __LINE__).error())); \
  decl = std::move(*KX_CO_TRY_CAT(kx_try_, __LINE__))
/// The same for a Status (no value).
#define KX_CO_CHECK(expr)                                                      \
  do {                                                                         \
    auto kx_check_ = (expr);                                                   \
    if (!kx_check_) co_return tl::unexpected(std::move(kx_check_.error()));    \
  } while (0)
