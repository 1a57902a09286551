#pragma once
// Type-driven JSON writing and reading of the shared records: every record
// declared with KX_RECORD, every enumeration (KX_ENUM / KX_ENUM_TABLE, and
// std::variant enumerations with KX_VARIANT_ENUM), and bool, integers, f32,
// f64, std::string, std::optional, std::vector, std::array, std::tuple,
// std::pair, std::map and std::unordered_map (text or enumeration keys).
//
// A type of another module gets its JSON form from two hooks in its own
// namespace, found by argument-dependent lookup:
//
//   namespace geo {
//   struct Vec3 { float x, y, z; };
//   // Written as [x, y, z].
//   inline void kx_json_write(kx::Tag<Vec3>, kx::json::Writer& w, const Vec3& v) {
//     kx::json::write_group(w, v.x, v.y, v.z);
//   }
//   inline kx::json::Status kx_json_read(kx::Tag<Vec3>, kx::json::Reader& r, Vec3& out) {
//     return kx::json::read_group(r, "an array of length 3", out.x, out.y, out.z);
//   }
//   }
//
// A hook reads exactly one value and leaves the reader after it; on failure
// it returns the reader's error (or r.error(ErrorKind::Custom, "...")).

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/type_traits.hpp"
#include "base/describe.hpp"
#include "common_qor/json/reader.hpp"
#include "common_qor/json/writer.hpp"

namespace kx::json {

template <class T>
concept HasWriteHook = requires(Writer& w, const T& v) { kx_json_write(Tag<T>{}, w, v); };
template <class T>
concept HasReadHook = requires(Reader& r, T& v) {
  { kx_json_read(Tag<T>{}, r, v) } -> std::same_as<Status>;
};

template <class T>
void write_value(Writer& w, const T& v);
template <class T>
Status read_value(Reader& r, T& out);

/// Writes the values as one array.
template <class... Ts>
void write_group(Writer& w, const Ts&... vs) {
  w.begin_array();
  (write_value(w, vs), ...);
  w.end_array();
}

namespace detail {
// As read_group, with the expectation text built only when an error needs it.
template <class Expect, class... Ts>
Status read_group_with(Reader& r, const Expect& expected, Ts&... outs) {
  if (r.peek() != Kind::Array) return tl::unexpected(r.invalid_type(expected()));
  KX_JSON_TRY(r.begin_array(""));
  bool first = true;
  std::size_t index = 0;
  Status st;
  auto one = [&](auto& out) -> bool {
    auto more = r.next_element(first);
    if (!more) {
      st = tl::unexpected(std::move(more).error());
      return false;
    }
    if (!*more) {
      st = tl::unexpected(r.invalid_length(index, expected()));
      return false;
    }
    st = read_value(r, out);
    ++index;
    return st.has_value();
  };
  if (!(one(outs) && ...)) return st;
  return r.end_array();
}
}  // namespace detail

/// Reads an array of exactly sizeof...(Ts) elements into the values: fewer
/// is an invalid-length error naming `expected`, more a trailing-characters
/// error.
template <class... Ts>
Status read_group(Reader& r, std::string_view expected, Ts&... outs) {
  return detail::read_group_with(r, [&] { return std::string(expected); }, outs...);
}

namespace detail {


template <class T>
inline constexpr bool is_integer_v =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>;

// "with 1 element" / "with N elements"
inline std::string with_elements(std::size_t n) {
  return n == 1 ? std::string("with 1 element") : "with " + std::to_string(n) + " elements";
}

template <class K>
std::string_view key_text(const K& k) {
  if constexpr (NamedEnum<K>) {
    return enum_name(k);
  } else {
    static_assert(std::is_convertible_v<const K&, std::string_view>, "map keys are texts or enumerations");
    return std::string_view(k);
  }
}

template <class K>
Status key_from_text(Reader& r, std::string_view text, K& out) {
  if constexpr (NamedEnum<K>) {
    if (auto v = enum_from_name<K>(text)) {
      out = *v;
      return {};
    }
    std::vector<std::string_view> names;
    for (const auto& n : kx_enum_names(Tag<K>{})) names.push_back(n.name);
    return tl::unexpected(r.unknown_variant(text, names));
  } else {
    out = K(text);
    return {};
  }
}

// --- records ----------------------------------------------------------------

template <class D, class T>
void write_fields_as_object(Writer& w, const D& d, const T& v) {
  w.begin_object();
  for_each_field(d, [&](const auto& f) {
    w.key(f.name);
    write_value(w, f.get(v));
  });
  w.end_object();
}

template <class F>
void settle_missing(const F& f, typename F::owner_type& out) {
  if (f.presence == Presence::Optional) {
    if constexpr (is_optional_v<typename F::value_type>) f.get(out).reset();
  } else if (f.make_default) {
    f.get(out) = f.make_default();
  }
  // A Defaulted field without a function keeps the member of Owner{}, which
  // `out` started from.
}

/// Reads the fields of a record (or struct variant) from an object or an
/// array. `out` starts as T{}.
template <class D, class T, class Expect>
Status read_fields(Reader& r, const D& d, T& out, const Expect& expecting) {
  auto length_expecting = [&] { return expecting() + " " + with_elements(D::field_count); };
  constexpr std::size_t N = D::field_count;
  const Kind k = r.peek();
  if (k == Kind::Array) {
    KX_JSON_TRY(r.begin_array(""));
    bool first = true;
    bool ended = false;
    std::size_t index = 0;
    Status st;
    auto one = [&](const auto& f) -> bool {
      if (!ended) {
        auto more = r.next_element(first);
        if (!more) {
          st = tl::unexpected(std::move(more).error());
          return false;
        }
        ended = !*more;
      }
      if (ended) {
        if (f.presence != Presence::Defaulted) {
          st = tl::unexpected(r.invalid_length(index, length_expecting()));
          return false;
        }
        settle_missing(f, out);
      } else {
        st = read_value(r, f.get(out));
        if (!st) return false;
      }
      ++index;
      return true;
    };
    bool ok = std::apply([&](const auto&... fs) { return (one(fs) && ...); }, d.fields);
    if (!ok) return st;
    if (ended) return {};
    return r.end_array();
  }
  if (k != Kind::Object) return tl::unexpected(r.invalid_type(expecting()));
  KX_JSON_TRY(r.begin_object(""));
  std::array<bool, N> seen{};
  bool first = true;
  std::string_view key;
  for (;;) {
    auto more = r.next_key(first, key);
    if (!more) return tl::unexpected(std::move(more).error());
    if (!*more) break;
    Status st;
    std::size_t index = 0;
    bool matched = std::apply(
        [&](const auto&... fs) {
          return ([&](const auto& f) {
            const std::size_t i = index++;
            if (f.name != key) return false;
            if (seen[i])
              st = tl::unexpected(r.duplicate_field(key));
            else {
              seen[i] = true;
              st = read_value(r, f.get(out));
            }
            return true;
          }(fs) || ...);
        },
        d.fields);
    if (!matched) st = r.skip_value();
    if (!st) return st;
  }
  Status st;
  std::size_t index = 0;
  std::apply(
      [&](const auto&... fs) {
        return ([&](const auto& f) {
          const std::size_t i = index++;
          if (seen[i]) return true;
          if (f.presence == Presence::Required) {
            st = tl::unexpected(r.missing_field(f.name));
            return false;
          }
          settle_missing(f, out);
          return true;
        }(fs) && ...);
      },
      d.fields);
  return st;
}

// --- enumerations with payload ------------------------------------------------

template <class V, std::size_t... I>
std::vector<std::string_view> variant_names(std::index_sequence<I...>) {
  return {describe<std::variant_alternative_t<I, V>>().name...};
}

template <class A>
std::string_view shape_expectation() {
  constexpr auto d = describe<A>();
  if constexpr (d.shape == Shape::Newtype) return "newtype variant";
  else if constexpr (d.shape == Shape::Tuple) return "tuple variant";
  else if constexpr (d.shape == Shape::StructVariant) return "struct variant";
  else return "unit variant";
}

template <class V, class A>
Status read_variant_payload(Reader& r, A& alt) {
  constexpr auto d = describe<A>();
  if constexpr (d.shape == Shape::Unit) {
    return r.read_null("unit");
  } else if constexpr (d.shape == Shape::Newtype) {
    return read_value(r, std::get<0>(d.fields).get(alt));
  } else if constexpr (d.shape == Shape::Tuple) {
    auto expected = [&] {
      return "tuple variant " + std::string(kx_enum_name(Tag<V>{})) + "::" + std::string(d.name) + " " +
             with_elements(d.field_count);
    };
    return std::apply([&](const auto&... fs) { return read_group_with(r, expected, fs.get(alt)...); }, d.fields);
  } else {
    static_assert(d.shape == Shape::StructVariant, "variant alternatives are described with KX_VARIANT_*");
    return read_fields(r, d, alt, [&] {
      return "struct variant " + std::string(kx_enum_name(Tag<V>{})) + "::" + std::string(d.name);
    });
  }
}

// Finds the alternative named `name`; `payload` says whether the value
// follows as an object member (else it was a bare string).
template <class V, std::size_t... I>
Status read_variant_named(Reader& r, std::string_view name, bool payload, V& out, bool& found,
                          std::index_sequence<I...>) {
  Status st;
  found = ([&] {
    using A = std::variant_alternative_t<I, V>;
    constexpr auto d = describe<A>();
    if (d.name != name) return false;
    A& alt = out.template emplace<I>();
    if (payload) {
      st = read_variant_payload<V>(r, alt);
    } else if constexpr (d.shape != Shape::Unit) {
      st = tl::unexpected(r.invalid_type_of("unit variant", shape_expectation<A>()));
    }
    return true;
  }() || ...);
  return st;
}

template <class V>
Status read_variant(Reader& r, V& out) {
  constexpr auto seq = std::make_index_sequence<std::variant_size_v<V>>{};
  const Kind k = r.peek();
  std::string_view name;
  bool found = false;
  if (k == Kind::String) {
    KX_JSON_TRY(r.read_str(name));
    // `name` stays valid: nothing is read before it is matched.
    KX_JSON_TRY(read_variant_named(r, name, false, out, found, seq));
    if (!found) return tl::unexpected(r.unknown_variant(name, variant_names<V>(seq)));
    return {};
  }
  if (k != Kind::Object) return tl::unexpected(r.invalid_type("enum " + std::string(kx_enum_name(Tag<V>{}))));
  KX_JSON_TRY(r.begin_object("enum"));
  bool first = true;
  auto more = r.next_key(first, name);
  if (!more) return tl::unexpected(std::move(more).error());
  if (!*more) return tl::unexpected(r.error_after(ErrorKind::ExpectedValue, "expected value"));
  KX_JSON_TRY(read_variant_named(r, name, true, out, found, seq));
  if (!found) return tl::unexpected(r.unknown_variant(name, variant_names<V>(seq)));
  return r.end_object();
}

template <class E>
Status read_plain_enum(Reader& r, E& out) {
  auto names = [] {
    std::vector<std::string_view> v;
    for (const auto& n : kx_enum_names(Tag<E>{})) v.push_back(n.name);
    return v;
  };
  const Kind k = r.peek();
  std::string_view name;
  if (k == Kind::String) {
    KX_JSON_TRY(r.read_str(name));
    if (auto v = enum_from_name<E>(name)) {
      out = *v;
      return {};
    }
    return tl::unexpected(r.unknown_variant(name, names()));
  }
  if (k != Kind::Object) return tl::unexpected(r.invalid_type("a variant name"));
  KX_JSON_TRY(r.begin_object("enum"));
  bool first = true;
  auto more = r.next_key(first, name);
  if (!more) return tl::unexpected(std::move(more).error());
  if (!*more) return tl::unexpected(r.error_after(ErrorKind::ExpectedValue, "expected value"));
  auto v = enum_from_name<E>(name);
  if (!v) return tl::unexpected(r.unknown_variant(name, names()));
  KX_JSON_TRY(r.read_null("unit"));
  out = *v;
  return r.end_object();
}

}  // namespace detail

/// Writes one value of any supported type.
template <class T>
void write_value(Writer& w, const T& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (HasWriteHook<U>) {
    kx_json_write(Tag<U>{}, w, v);
  } else if constexpr (std::is_same_v<U, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<U, float>) {
    w.f32(v);
  } else if constexpr (std::is_same_v<U, double>) {
    w.f64(v);
  } else if constexpr (detail::is_integer_v<U>) {
    if constexpr (std::is_signed_v<U>)
      w.i64(static_cast<std::int64_t>(v));
    else
      w.u64(static_cast<std::uint64_t>(v));
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    w.string(std::string_view(v));
  } else if constexpr (is_optional_v<U>) {
    if (v)
      write_value(w, *v);
    else
      w.null();
  } else if constexpr (NamedEnum<U>) {
    w.string(enum_name(v));
  } else if constexpr (VariantEnum<U>) {
    std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          constexpr auto d = describe<A>();
          if constexpr (d.shape == Shape::Unit) {
            w.string(d.name);
          } else {
            w.begin_object();
            w.key(d.name);
            if constexpr (d.shape == Shape::Newtype) {
              write_value(w, std::get<0>(d.fields).get(alt));
            } else if constexpr (d.shape == Shape::Tuple) {
              std::apply([&](const auto&... fs) { write_group(w, fs.get(alt)...); }, d.fields);
            } else {
              detail::write_fields_as_object(w, d, alt);
            }
            w.end_object();
          }
        },
        v);
  } else if constexpr (Described<U>) {
    constexpr auto d = describe<U>();
    static_assert(d.shape == Shape::Record, "variant alternatives are written through their std::variant");
    detail::write_fields_as_object(w, d, v);
  } else if constexpr (::kx::is_vector<U>::value || ::kx::is_std_array<U>::value) {
    w.begin_array();
    for (const auto& e : v) write_value(w, e);
    w.end_array();
  } else if constexpr (::kx::is_tuple<U>::value) {
    std::apply([&](const auto&... e) { write_group(w, e...); }, v);
  } else if constexpr (::kx::is_map<U>::value) {
    w.begin_object();
    if constexpr (::kx::is_unordered_map<U>::value) {
      // Sorted by key text so that the same map always gives the same text.
      std::vector<const typename U::value_type*> entries;
      entries.reserve(v.size());
      for (const auto& e : v) entries.push_back(&e);
      std::sort(entries.begin(), entries.end(),
                [](auto* a, auto* b) { return detail::key_text(a->first) < detail::key_text(b->first); });
      for (const auto* e : entries) {
        w.key(detail::key_text(e->first));
        write_value(w, e->second);
      }
    } else {
      for (const auto& [k, val] : v) {
        w.key(detail::key_text(k));
        write_value(w, val);
      }
    }
    w.end_object();
  } else {
    static_assert(sizeof(U) == 0, "no JSON form for this type: describe it or add kx_json_write/kx_json_read hooks");
  }
}

/// Reads one value of any supported type into `out` (which should hold a
/// default-constructed value).
template <class T>
Status read_value(Reader& r, T& out) {
  using U = std::remove_cvref_t<T>;
  if constexpr (HasReadHook<U>) {
    return kx_json_read(Tag<U>{}, r, out);
  } else if constexpr (std::is_same_v<U, bool>) {
    return r.read_bool(out);
  } else if constexpr (std::is_same_v<U, float>) {
    return r.read_f32(out);
  } else if constexpr (std::is_same_v<U, double>) {
    return r.read_f64(out);
  } else if constexpr (detail::is_integer_v<U>) {
    return r.read_integer(out);
  } else if constexpr (std::is_same_v<U, std::string>) {
    return r.read_string(out);
  } else if constexpr (is_optional_v<U>) {
    auto null = r.try_null();
    if (!null) return tl::unexpected(std::move(null).error());
    if (*null) {
      out.reset();
      return {};
    }
    return read_value(r, out.emplace());
  } else if constexpr (NamedEnum<U>) {
    return detail::read_plain_enum(r, out);
  } else if constexpr (VariantEnum<U>) {
    return detail::read_variant(r, out);
  } else if constexpr (Described<U>) {
    constexpr auto d = describe<U>();
    static_assert(d.shape == Shape::Record, "variant alternatives are read through their std::variant");
    return detail::read_fields(r, d, out, [&] { return "struct " + std::string(d.name); });
  } else if constexpr (::kx::is_vector<U>::value) {
    KX_JSON_TRY(r.begin_array("a sequence"));
    out.clear();
    for (bool first = true;;) {
      auto more = r.next_element(first);
      if (!more) return tl::unexpected(std::move(more).error());
      if (!*more) return {};
      if constexpr (std::is_same_v<typename U::value_type, bool>) {  // std::vector<bool> has no bool&
        bool b = false;
        KX_JSON_TRY(r.read_bool(b));
        out.push_back(b);
      } else {
        KX_JSON_TRY(read_value(r, out.emplace_back()));
      }
    }
  } else if constexpr (::kx::is_std_array<U>::value) {
    auto expected = [] { return "an array of length " + std::to_string(std::tuple_size_v<U>); };
    return std::apply([&](auto&... e) { return detail::read_group_with(r, expected, e...); }, out);
  } else if constexpr (::kx::is_tuple<U>::value) {
    auto expected = [] { return "a tuple of size " + std::to_string(std::tuple_size_v<U>); };
    return std::apply([&](auto&... e) { return detail::read_group_with(r, expected, e...); }, out);
  } else if constexpr (::kx::is_map<U>::value) {
    KX_JSON_TRY(r.begin_object("a map"));
    out.clear();
    std::string_view key_text;
    for (bool first = true;;) {
      auto more = r.next_key(first, key_text);
      if (!more) return tl::unexpected(std::move(more).error());
      if (!*more) return {};
      typename U::key_type key{};
      KX_JSON_TRY(detail::key_from_text(r, key_text, key));
      typename U::mapped_type value{};
      KX_JSON_TRY(read_value(r, value));
      out.insert_or_assign(std::move(key), std::move(value));  // a repeated key: the later wins
    }
  } else {
    static_assert(sizeof(U) == 0, "no JSON form for this type: describe it or add kx_json_write/kx_json_read hooks");
  }
}

}  // namespace kx::json
