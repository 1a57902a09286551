#pragma once
// Small dense ids and readable names for the types the world stores
// (resources, components, messages, events).

#include <atomic>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace kx::engine::detail {

inline std::size_t next_type_index() {
  static std::atomic<std::size_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

template <class T>
struct TypeIndexOf {
  static inline const std::size_t value = next_type_index();
};

/// A dense index per type, cv and references stripped; stable for the
/// lifetime of the process.
template <class T>
std::size_t type_index() {
  return TypeIndexOf<std::remove_cvref_t<T>>::value;
}

template <class T>
constexpr std::string_view raw_type_name() {
  return __PRETTY_FUNCTION__;
}

/// The type's name as the compiler spells it (for error texts and logs).
template <class T>
std::string_view type_name() {
  std::string_view s = raw_type_name<std::remove_cvref_t<T>>();
  const auto start = s.find("T = ");
  if (start == std::string_view::npos) return s;
  s.remove_prefix(start + 4);
  const auto end = s.find_first_of(";]");
  return end == std::string_view::npos ? s : s.substr(0, end);
}

}  // namespace kx::engine::detail
