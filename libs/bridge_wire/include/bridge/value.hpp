#pragma once
// Value semantics of the control application's records: equality, hash and
// text form, derived from each record's declaration.
//
// Equality:
//   plain records   field by field with ==: numbers by value (a NaN is never
//                   equal), texts by content, nested records by their own ==
//   union variants  the same variant and every field equal, where numbers are
//                   equal by value or when their bits are identical
// Hash: consistent with equality (plain records: exclusive-or of the fields).
// Text form:
//   union variant   "Union.variant(name: value, ...)"   ("ClientMessage.ping()")
//   enumeration     "Enum.member"                        ("Fps.f60")
//   plain record    "Instance of 'Name'" (plain records have no text form)
//   number          shortest form that reads back as a double, ".0" when
//                   integral, exponent below 1e-6 and from 1e21 ("1e-7")
//   texts as they are, absent values "null", lists "[a, b]"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "base/type_traits.hpp"
#include "base/describe.hpp"
#include "bridge/codec.hpp"

namespace kx::bridge {

/// A double in the control application's number text form.
std::string number_text(double v);

template <class T>
void append_text(std::string& out, const T& v);

template <class T>
std::string to_text(const T& v) {
  std::string out;
  append_text(out, v);
  return out;
}

namespace detail {
inline std::size_t hash_combine(std::size_t seed, std::size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <class T>
void append_fields(std::string& out, const T& alt) {
  out.push_back('(');
  bool first = true;
  for_each_field(describe<T>(), [&](const auto& f) {
    if (!first) out.append(", ");
    first = false;
    out.append(f.name);
    out.append(": ");
    append_text(out, f.get(alt));
  });
  out.push_back(')');
}
}  // namespace detail

/// A record with a text form of its own provides
///   void kx_bridge_text(kx::Tag<T>, std::string& out, const T& v);
template <class T>
concept HasOwnText = requires(std::string& out, const T& v) { kx_bridge_text(Tag<T>{}, out, v); };

template <class T>
void append_text(std::string& out, const T& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (HasOwnText<U>) {
    kx_bridge_text(Tag<U>{}, out, v);
  } else if constexpr (std::is_same_v<U, bool>) {
    out.append(v ? "true" : "false");
  } else if constexpr (std::is_floating_point_v<U>) {
    out.append(number_text(static_cast<double>(v)));
  } else if constexpr (std::is_integral_v<U>) {
    fmt::format_to(std::back_inserter(out), "{}", v);
  } else if constexpr (std::is_same_v<U, std::string>) {
    out.append(v);
  } else if constexpr (is_optional_v<U>) {
    if (v) append_text(out, *v);
    else out.append("null");
  } else if constexpr (::kx::is_vector<U>::value) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : v) {
      if (!first) out.append(", ");
      first = false;
      append_text(out, item);
    }
    out.push_back(']');
  } else if constexpr (::kx::is_pair<U>::value) {
    out.push_back('(');
    append_text(out, v.first);
    out.append(", ");
    append_text(out, v.second);
    out.push_back(')');
  } else if constexpr (NamedEnum<U>) {
    out.append(kx_enum_type_name(Tag<U>{}));
    out.push_back('.');
    out.append(enum_name(v));
  } else if constexpr (WireUnion<U>) {
    std::visit(
        [&](const auto& alt) {
          out.append(union_name<U>());
          out.push_back('.');
          out.append(describe<std::remove_cvref_t<decltype(alt)>>().name);
          detail::append_fields(out, alt);
        },
        v);
  } else if constexpr (Described<U>) {
    out.append("Instance of '");
    out.append(describe<U>().name);
    out.push_back('\'');
  } else {
    static_assert(sizeof(U) == 0, "no text form for this type");
  }
}

/// Equality of a field inside a union variant.
template <class T>
bool variant_field_equal(const T& a, const T& b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a == b || std::memcmp(&a, &b, sizeof(T)) == 0;
  } else if constexpr (is_optional_v<T>) {
    if (a.has_value() != b.has_value()) return false;
    return !a || variant_field_equal(*a, *b);
  } else if constexpr (::kx::is_vector<T>::value) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!variant_field_equal(a[i], b[i])) return false;
    return true;
  } else {
    return a == b;
  }
}

/// Equality of two values of one union variant.
template <class Alt>
bool variant_equal(const Alt& a, const Alt& b) {
  if (&a == &b) return true;
  bool eq = true;
  for_each_field(describe<Alt>(), [&](const auto& f) { eq = eq && variant_field_equal(f.get(a), f.get(b)); });
  return eq;
}

template <class T>
std::size_t hash_value(const T& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_floating_point_v<U>) {
    double d = static_cast<double>(v);
    if (d == 0.0) d = 0.0;  // 0.0 and -0.0 are equal
    return std::hash<double>{}(d);
  } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
    return std::hash<U>{}(v);
  } else if constexpr (std::is_same_v<U, std::string>) {
    return std::hash<std::string>{}(v);
  } else if constexpr (is_optional_v<U>) {
    return v ? detail::hash_combine(1, hash_value(*v)) : 0;
  } else if constexpr (::kx::is_vector<U>::value) {
    std::size_t h = v.size();
    for (const auto& item : v) h = detail::hash_combine(h, hash_value(item));
    return h;
  } else if constexpr (::kx::is_pair<U>::value) {
    return detail::hash_combine(hash_value(v.first), hash_value(v.second));
  } else if constexpr (WireUnion<U>) {
    return std::visit(
        [](const auto& alt) {
          using Alt = std::remove_cvref_t<decltype(alt)>;
          std::size_t h = std::hash<std::int32_t>{}(Alt::kTag);
          for_each_field(describe<Alt>(), [&](const auto& f) { h = detail::hash_combine(h, hash_value(f.get(alt))); });
          return h;
        },
        v);
  } else if constexpr (Described<U>) {
    std::size_t h = 0;
    for_each_field(describe<U>(), [&](const auto& f) { h ^= hash_value(f.get(v)); });
    return h;
  } else {
    static_assert(sizeof(U) == 0, "no hash for this type");
  }
}

/// Hash functor for unordered containers of records.
struct Hash {
  template <class T>
  std::size_t operator()(const T& v) const {
    return hash_value(v);
  }
};

}  // namespace kx::bridge

/// Names a plain enumeration for its text form ("Fps.f60").
#define KX_BRIDGE_ENUM_NAME(Type)                                                            \
  [[maybe_unused]] inline constexpr std::string_view kx_enum_type_name(::kx::Tag<Type>) { \
    return #Type;                                                                            \
  }

/// Declares a union variant: its text name, its tag and its fields, with the
/// union's equality.
#define KX_BRIDGE_VARIANT(Type, Name, ...)                                                           \
  KX_RECORD_NAMED(Type, Name __VA_OPT__(, ) __VA_ARGS__)                                             \
  [[maybe_unused]] inline bool operator==(const Type& a, const Type& b) { return ::kx::bridge::variant_equal(a, b); }
