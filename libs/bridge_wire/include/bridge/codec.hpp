#pragma once
// Wire encoding of whole values, driven by each record's single declaration
// (base/describe.hpp):
//
//   record                  its fields in declaration order
//   plain enumeration       i32 index of the member in declaration order
//   union (std::variant)    i32 tag (the alternative's kTag), then its fields
//   std::optional<T>        presence bool, then T
//   std::vector<T>          u32 count, then the items
//   std::pair<A, B>         A then B
//   ObjectArg               u64 address
//   ObjectResult            u64 address, then i32 size hint
//
// Unions are std::variant whose alternatives are records declared with
// KX_RECORD_NAMED (the variant's name) and carry `static constexpr
// std::int32_t kTag`; the union itself is named with KX_BRIDGE_UNION.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/type_traits.hpp"
#include "base/describe.hpp"
#include "bridge/wire.hpp"

namespace kx::bridge {

/// A library object sent by the control application: its address.
struct ObjectArg {
  std::uint64_t address = 0;
  friend bool operator==(const ObjectArg&, const ObjectArg&) = default;
};

/// A library object received from the library: its address and the native
/// memory it holds (informational).
struct ObjectResult {
  std::uint64_t address = 0;
  std::int32_t size_hint = 0;
  friend bool operator==(const ObjectResult&, const ObjectResult&) = default;
};

/// Nothing: the result of calls without one.
struct Unit {
  friend bool operator==(const Unit&, const Unit&) = default;
};

template <class V>
concept WireUnion = ::kx::is_variant<V>::value && requires { kx_bridge_union_name(Tag<V>{}); };

template <class V>
constexpr std::string_view union_name() {
  return kx_bridge_union_name(Tag<V>{});
}

template <class T>
constexpr std::size_t min_wire_size();

template <class T>
void encode(WireWriter& w, const T& v);

template <class T>
Decoded<T> decode(WireReader& r);

namespace detail {
template <class E>
constexpr std::int32_t enum_index(E v) {
  std::int32_t i = 0;
  for (const auto& n : kx_enum_names(Tag<E>{})) {
    if (n.value == v) return i;
    ++i;
  }
  return -1;
}

template <class V, std::size_t I = 0>
Decoded<V> decode_alternative(WireReader& r, std::int32_t tag) {
  if constexpr (I == std::variant_size_v<V>) {
    return tl::unexpected(DecodeError{DecodeErrorKind::UnknownVariant, tag});
  } else {
    using Alt = std::variant_alternative_t<I, V>;
    if (Alt::kTag == tag) {
      auto alt = decode<Alt>(r);
      if (!alt) return tl::unexpected(alt.error());
      return V(std::in_place_index<I>, std::move(*alt));
    }
    return decode_alternative<V, I + 1>(r, tag);
  }
}
}  // namespace detail

template <class T>
constexpr std::size_t min_wire_size() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool> || std::is_same_v<U, std::uint8_t>) return 1;
  else if constexpr (std::is_arithmetic_v<U>) return sizeof(U);
  else if constexpr (std::is_same_v<U, std::string>) return 4;
  else if constexpr (std::is_same_v<U, ObjectArg>) return 8;
  else if constexpr (std::is_same_v<U, ObjectResult>) return 12;
  else if constexpr (std::is_same_v<U, Unit>) return 0;
  else if constexpr (is_optional_v<U>) return 1;
  else if constexpr (::kx::is_vector<U>::value) return 4;
  else if constexpr (::kx::is_pair<U>::value)
    return min_wire_size<typename U::first_type>() + min_wire_size<typename U::second_type>();
  else if constexpr (NamedEnum<U> || WireUnion<U>) return 4;
  else if constexpr (Described<U>) {
    std::size_t n = 0;
    for_each_field(describe<U>(), [&](const auto& f) { n += min_wire_size<typename std::remove_cvref_t<decltype(f)>::value_type>(); });
    return n;
  } else {
    static_assert(sizeof(U) == 0, "no wire layout for this type");
  }
}

template <class T>
void encode(WireWriter& w, const T& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>) w.boolean(v);
  else if constexpr (std::is_same_v<U, std::uint8_t>) w.u8(v);
  else if constexpr (std::is_same_v<U, std::uint16_t>) w.u16(v);
  else if constexpr (std::is_same_v<U, std::int16_t>) w.i16(v);
  else if constexpr (std::is_same_v<U, std::uint32_t>) w.u32(v);
  else if constexpr (std::is_same_v<U, std::int32_t>) w.i32(v);
  else if constexpr (std::is_same_v<U, std::uint64_t>) w.u64(v);
  else if constexpr (std::is_same_v<U, std::int64_t>) w.i64(v);
  else if constexpr (std::is_same_v<U, float>) w.f32(v);
  else if constexpr (std::is_same_v<U, double>) w.f64(v);
  else if constexpr (std::is_same_v<U, std::string>) w.text(v);
  else if constexpr (std::is_same_v<U, ObjectArg>) w.u64(v.address);
  else if constexpr (std::is_same_v<U, ObjectResult>) {
    w.u64(v.address);
    w.i32(v.size_hint);
  } else if constexpr (std::is_same_v<U, Unit>) {
  } else if constexpr (is_optional_v<U>) {
    w.boolean(v.has_value());
    if (v) encode(w, *v);
  } else if constexpr (::kx::is_vector<U>::value) {
    w.count(v.size());
    using Item = typename U::value_type;
    if constexpr (std::is_same_v<Item, float> || std::is_same_v<Item, std::uint32_t> ||
                  std::is_same_v<Item, std::uint8_t>)
      w.bytes(v.data(), v.size() * sizeof(Item));
    else
      for (const auto& item : v) encode(w, item);
  } else if constexpr (::kx::is_pair<U>::value) {
    encode(w, v.first);
    encode(w, v.second);
  } else if constexpr (NamedEnum<U>) {
    w.i32(detail::enum_index(v));
  } else if constexpr (WireUnion<U>) {
    std::visit(
        [&](const auto& alt) {
          w.i32(std::remove_cvref_t<decltype(alt)>::kTag);
          encode(w, alt);
        },
        v);
  } else if constexpr (Described<U>) {
    for_each_field(describe<U>(), [&](const auto& f) { encode(w, f.get(v)); });
  } else {
    static_assert(sizeof(U) == 0, "no wire layout for this type");
  }
}

template <class T>
Decoded<T> decode(WireReader& r) {
  using U = T;
  using Err = tl::unexpected<DecodeError>;
  if constexpr (std::is_same_v<U, bool>) return r.boolean();
  else if constexpr (std::is_same_v<U, std::uint8_t>) return r.u8();
  else if constexpr (std::is_same_v<U, std::uint16_t>) return r.u16();
  else if constexpr (std::is_same_v<U, std::int16_t>) return r.i16();
  else if constexpr (std::is_same_v<U, std::uint32_t>) return r.u32();
  else if constexpr (std::is_same_v<U, std::int32_t>) return r.i32();
  else if constexpr (std::is_same_v<U, std::uint64_t>) return r.u64();
  else if constexpr (std::is_same_v<U, std::int64_t>) return r.i64();
  else if constexpr (std::is_same_v<U, float>) return r.f32();
  else if constexpr (std::is_same_v<U, double>) return r.f64();
  else if constexpr (std::is_same_v<U, std::string>) return r.text();
  else if constexpr (std::is_same_v<U, ObjectArg>) {
    auto a = r.u64();
    if (!a) return Err(a.error());
    return ObjectArg{*a};
  } else if constexpr (std::is_same_v<U, ObjectResult>) {
    auto a = r.u64();
    if (!a) return Err(a.error());
    auto s = r.i32();
    if (!s) return Err(s.error());
    return ObjectResult{*a, *s};
  } else if constexpr (std::is_same_v<U, Unit>) {
    return Unit{};
  } else if constexpr (is_optional_v<U>) {
    auto present = r.boolean();
    if (!present) return Err(present.error());
    if (!*present) return U{};
    auto v = decode<typename U::value_type>(r);
    if (!v) return Err(v.error());
    return U{std::move(*v)};
  } else if constexpr (::kx::is_vector<U>::value) {
    using Item = typename U::value_type;
    constexpr std::size_t item_size = min_wire_size<Item>();
    auto n = r.count(item_size == 0 ? 1 : item_size);
    if (!n) return Err(n.error());
    U out;
    if constexpr (std::is_same_v<Item, float> || std::is_same_v<Item, std::uint32_t> ||
                  std::is_same_v<Item, std::uint8_t>) {
      auto raw = r.bytes(static_cast<std::size_t>(*n) * sizeof(Item));
      if (!raw) return Err(raw.error());
      out.resize(*n);
      if (*n) std::memcpy(out.data(), raw->data(), raw->size());
    } else {
      out.reserve(*n);
      for (std::uint32_t i = 0; i < *n; ++i) {
        auto item = decode<Item>(r);
        if (!item) return Err(item.error());
        out.push_back(std::move(*item));
      }
    }
    return out;
  } else if constexpr (::kx::is_pair<U>::value) {
    auto a = decode<typename U::first_type>(r);
    if (!a) return Err(a.error());
    auto b = decode<typename U::second_type>(r);
    if (!b) return Err(b.error());
    return U{std::move(*a), std::move(*b)};
  } else if constexpr (NamedEnum<U>) {
    auto idx = r.i32();
    if (!idx) return Err(idx.error());
    const auto& names = kx_enum_names(Tag<U>{});
    if (*idx < 0 || static_cast<std::size_t>(*idx) >= std::size(names))
      return Err(DecodeError{DecodeErrorKind::IndexOutOfRange, *idx});
    return names[static_cast<std::size_t>(*idx)].value;
  } else if constexpr (WireUnion<U>) {
    auto tag = r.i32();
    if (!tag) return Err(tag.error());
    return detail::decode_alternative<U>(r, *tag);
  } else if constexpr (Described<U>) {
    U out{};
    std::optional<DecodeError> failed;
    for_each_field(describe<U>(), [&](const auto& f) {
      if (failed) return;
      using M = typename std::remove_cvref_t<decltype(f)>::value_type;
      auto v = decode<M>(r);
      if (!v) failed = v.error();
      else f.get(out) = std::move(*v);
    });
    if (failed) return Err(*failed);
    return out;
  } else {
    static_assert(sizeof(U) == 0, "no wire layout for this type");
  }
}

/// Encodes one value into a fresh heap buffer (tests, replies).
template <class T>
std::vector<std::uint8_t> encode_to_vector(const T& v) {
  WireWriter w;
  encode(w, v);
  return w.to_vector();
}

/// Decodes one value from the start of `bytes`; trailing bytes are ignored.
template <class T>
Decoded<T> decode_from(std::span<const std::uint8_t> bytes) {
  WireReader r(bytes);
  return decode<T>(r);
}

}  // namespace kx::bridge

#define KX_BRIDGE_UNION(Variant)                                                               \
  [[maybe_unused]] inline constexpr std::string_view kx_bridge_union_name(::kx::Tag<Variant>) { \
    return #Variant;                                                                            \
  }
