#pragma once
// The one error type of the persistence module and the errors it carries.
//
// `PersistenceError` displays exactly as the error it carries, with no prefix;
// its debug form is the variant name with the carried error's debug form in
// parentheses, e.g. `Filesystem(Os { code: 2, kind: NotFound, message: "No
// such file or directory" })`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "base/describe.hpp"

namespace kx {
class DebugWriter;
}

namespace kx::persistent {

/// An operating-system file error, or one of the module's own I/O errors
/// (such as a write that accepts no bytes).
struct IoError {
  int code = 0;          // errno of an operating-system error, 0 for our own
  std::string kind;      // for our own errors: "WriteZero", "FileTooLarge"
  std::string message;   // for our own errors: the text

  static IoError from_errno(int code);
  static IoError custom(std::string_view kind, std::string_view message);

  /// "No such file or directory (os error 2)" or the own error's message.
  std::string to_string() const;
  /// `Os { code: 2, kind: NotFound, message: "..." }` or
  /// `Custom { kind: WriteZero, error: "failed to write whole buffer" }`.
  std::string debug() const;
  bool operator==(const IoError&) const = default;
};

/// Bytes that are not valid UTF-8.
struct Utf8Error {
  std::size_t valid_up_to = 0;              // bytes before the bad sequence
  std::optional<std::uint8_t> error_len;    // length of the bad sequence; none when the input ends early

  std::string to_string() const;
  std::string debug() const;
  bool operator==(const Utf8Error&) const = default;
};

/// An error of the JSON reader or writer; `line` and `column` are 1-based and
/// 0 when the error has no position.
struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  /// "missing field `x` at line 3 column 1", or the message alone.
  std::string to_string() const;
  std::string debug() const;
  bool operator==(const JsonError&) const = default;
};

class PersistenceError {
 public:
  enum class Kind { Filesystem, Encoding, JsonDeserialization, JsonSerialization };

  static PersistenceError filesystem(IoError e) { return {Kind::Filesystem, std::move(e)}; }
  static PersistenceError encoding(Utf8Error e) { return {Kind::Encoding, e}; }
  static PersistenceError json_deserialization(JsonError e) { return {Kind::JsonDeserialization, std::move(e)}; }
  static PersistenceError json_serialization(JsonError e) { return {Kind::JsonSerialization, std::move(e)}; }

  Kind kind() const { return kind_; }
  bool is_filesystem() const { return kind_ == Kind::Filesystem; }
  /// The carried error; only valid for the matching kind.
  const IoError& io() const { return std::get<IoError>(detail_); }
  const Utf8Error& utf8() const { return std::get<Utf8Error>(detail_); }
  const JsonError& json() const { return std::get<JsonError>(detail_); }

  /// The display text: the carried error's display text alone.
  std::string to_string() const;
  /// The debug form: `Filesystem(...)`, `Encoding(...)`, ...
  std::string debug() const;
  bool operator==(const PersistenceError&) const = default;

 private:
  using Detail = std::variant<IoError, Utf8Error, JsonError>;
  PersistenceError(Kind kind, Detail detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  Detail detail_;
};

std::string_view kind_name(PersistenceError::Kind kind);

/// Debug printer hook, so `kx::debug(error)` gives the debug form.
void kx_debug(kx::Tag<PersistenceError>, kx::DebugWriter& w, const PersistenceError& e);

}  // namespace kx::persistent

template <>
struct fmt::formatter<kx::persistent::PersistenceError> : fmt::formatter<std::string_view> {
  auto format(const kx::persistent::PersistenceError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
