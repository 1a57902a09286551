#pragma once
// One declaration per record: its name and fields, read by the JSON codec
// (libs/common_qor), the debug printer (base/debug.hpp) and anything else
// that walks a record field by field.
//
// Records (declare in the record's own namespace, after the struct):
//
//   struct HandData {
//     bool is_left_hand = false;
//     std::optional<float> score;          // optional: may be absent / null
//     std::vector<float> landmarks;
//   };
//   KX_RECORD(HandData,
//             KX_FIELD(is_left_hand),      // required
//             KX_FIELD(score),             // std::optional => optional
//             KX_FIELD_DEFAULT(landmarks)) // missing => value of HandData{}
//
//   KX_FIELD_AS(member, "json_key")            another key than the member name
//   KX_FIELD_DEFAULT_WITH(member, function)    missing => function()
//
// Enumerations without payload (a C++ enum class):
//
//   enum class ImuFilterType { Plain, Madgwick, Mahony, Fusion };
//   KX_ENUM(ImuFilterType, Plain, Madgwick, Mahony, Fusion)
//   or, for long lists or names that are not the enumerators' names:
//   KX_ENUM_TABLE(BindableKey, kBindableKeyNames)   // std::array<kx::EnumName<BindableKey>, N>
//
// Enumerations with payloads are a std::variant whose alternatives are
// described variants; give each enumeration's alternatives a namespace of
// their own so that equal variant names of two enumerations do not clash:
//
//   namespace fusion_command {
//   struct Recenter {};                          KX_VARIANT_UNIT(Recenter)
//   struct SetImuFilter { ImuFilterType value; }; KX_VARIANT_NEWTYPE(SetImuFilter, value)
//   struct Move { float x; float y; };           KX_VARIANT_TUPLE(Move, x, y)
//   struct Shape { float w; float h; };          KX_VARIANT_STRUCT(Shape, KX_FIELD(w), KX_FIELD(h))
//   }
//   using FusionCommand = std::variant<fusion_command::Recenter, ...>;
//   KX_VARIANT_ENUM(FusionCommand)   // in the namespace of the alternatives
//
// The JSON forms: unit "Recenter"; newtype {"SetImuFilter": v};
// tuple {"Move": [x, y]}; struct {"Shape": {"w": .., "h": ..}}.
// The debug forms: Recenter, SetImuFilter(v), Move(x, y), Shape { w: .., h: .. }.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace kx {

template <class T>
struct Tag {};

enum class Presence {
  Required,   // missing in an object is a missing-field error
  Optional,   // std::optional member: missing or null is absent
  Defaulted,  // missing takes the default
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = is_optional<std::remove_cvref_t<T>>::value;

template <class Owner, class M>
struct Field {
  using owner_type = Owner;
  using value_type = M;
  std::string_view name;
  M Owner::*member;
  Presence presence;
  M (*make_default)() = nullptr;  // for Defaulted; null => the member of Owner{}

  constexpr M& get(Owner& o) const { return o.*member; }
  constexpr const M& get(const Owner& o) const { return o.*member; }
  /// The value a missing Defaulted field takes.
  M default_value() const {
    if (make_default) return make_default();
    return Owner{}.*member;
  }
};

template <class Owner, class M>
constexpr Field<Owner, M> make_field(std::string_view name, M Owner::*member) {
  return {name, member, is_optional_v<M> ? Presence::Optional : Presence::Required, nullptr};
}
template <class Owner, class M>
constexpr Field<Owner, M> make_field(std::string_view name, M Owner::*member, Presence presence,
                                     M (*make_default)() = nullptr) {
  return {name, member, presence, make_default};
}

enum class Shape { Record, Unit, Newtype, Tuple, StructVariant };

/// What KX_RECORD and the KX_VARIANT_* macros produce.
template <class T, Shape S, class... Fs>
struct Description {
  using type = T;
  static constexpr Shape shape = S;
  static constexpr std::size_t field_count = sizeof...(Fs);
  std::string_view name;
  std::tuple<Fs...> fields;
};

template <class T, Shape S, class... Fs>
constexpr Description<T, S, Fs...> describe_as(std::string_view name, Fs... fields) {
  return {name, std::tuple<Fs...>(fields...)};
}

template <class T>
concept Described = requires { kx_describe(Tag<T>{}); };

template <class T>
constexpr auto describe() {
  return kx_describe(Tag<T>{});
}

/// Calls f(field) for every field in declaration order.
template <class D, class F>
constexpr void for_each_field(const D& d, F&& f) {
  std::apply([&](const auto&... fs) { (f(fs), ...); }, d.fields);
}

// --- enumerations without payload -----------------------------------------

template <class E>
struct EnumName {
  E value;
  std::string_view name;
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { kx_enum_names(Tag<E>{}); };

template <NamedEnum E>
constexpr std::string_view enum_name(E value) {
  for (const auto& n : kx_enum_names(Tag<E>{}))
    if (n.value == value) return n.name;
  return {};
}

/// The enumeration's own name as declared ("ImuFilterType").
template <NamedEnum E>
constexpr std::string_view enum_type_name() {
  return kx_enum_type_name(Tag<E>{});
}

template <NamedEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
  for (const auto& n : kx_enum_names(Tag<E>{}))
    if (n.name == name) return n.value;
  return std::nullopt;
}

// --- enumerations with payload ----------------------------------------------

template <class V>
concept VariantEnum = requires { kx_enum_name(Tag<V>{}); };

/// The name of the alternative a variant enum holds.
template <VariantEnum V>
std::string_view variant_name(const V& v) {
  return std::visit([](const auto& alt) { return describe<std::remove_cvref_t<decltype(alt)>>().name; }, v);
}

}  // namespace kx

// --- macros -----------------------------------------------------------------

#define KX_FIELD(m) ::kx::make_field(#m, &Self::m)
#define KX_FIELD_AS(m, key) ::kx::make_field(key, &Self::m)
#define KX_FIELD_DEFAULT(m) \
  ::kx::make_field<Self, decltype(Self::m)>(#m, &Self::m, ::kx::Presence::Defaulted)
#define KX_FIELD_DEFAULT_WITH(m, fn) \
  ::kx::make_field<Self, decltype(Self::m)>(#m, &Self::m, ::kx::Presence::Defaulted, fn)
#define KX_FIELD_AS_DEFAULT(m, key) \
  ::kx::make_field<Self, decltype(Self::m)>(key, &Self::m, ::kx::Presence::Defaulted)

#define KX_DESCRIBE_IMPL_(Type, ShapeV, NameV, ...)                            \
  [[maybe_unused]] inline constexpr auto kx_describe(::kx::Tag<Type>) {        \
    using Self [[maybe_unused]] = Type;                                         \
    return ::kx::describe_as<Type, ShapeV>(NameV __VA_OPT__(, ) __VA_ARGS__);   \
  }

#define KX_RECORD(Type, ...) KX_DESCRIBE_IMPL_(Type, ::kx::Shape::Record, #Type, __VA_ARGS__)
#define KX_RECORD_NAMED(Type, Name, ...) KX_DESCRIBE_IMPL_(Type, ::kx::Shape::Record, Name, __VA_ARGS__)
#define KX_VARIANT_UNIT(Type) KX_DESCRIBE_IMPL_(Type, ::kx::Shape::Unit, #Type)
#define KX_VARIANT_NEWTYPE(Type, m) KX_DESCRIBE_IMPL_(Type, ::kx::Shape::Newtype, #Type, KX_FIELD(m))
#define KX_VARIANT_STRUCT(Type, ...) KX_DESCRIBE_IMPL_(Type, ::kx::Shape::StructVariant, #Type, __VA_ARGS__)
#define KX_VARIANT_TUPLE(Type, ...) \
  KX_DESCRIBE_IMPL_(Type, ::kx::Shape::Tuple, #Type, KX_FOR_EACH_(KX_FIELD, __VA_ARGS__))
// Variants whose name is not a valid C++ identifier of its own.
#define KX_VARIANT_UNIT_NAMED(Type, Name) KX_DESCRIBE_IMPL_(Type, ::kx::Shape::Unit, Name)
#define KX_VARIANT_NEWTYPE_NAMED(Type, Name, m) KX_DESCRIBE_IMPL_(Type, ::kx::Shape::Newtype, Name, KX_FIELD(m))

#define KX_VARIANT_ENUM(Variant)                                                      \
  [[maybe_unused]] inline constexpr std::string_view kx_enum_name(::kx::Tag<Variant>) { \
    return #Variant;                                                                  \
  }

#define KX_ENUM_NAME_ENTRY_(v) ::kx::EnumName<Self>{Self::v, #v}
#define KX_ENUM(Type, ...)                                                                       \
  [[maybe_unused]] inline constexpr auto kx_enum_names(::kx::Tag<Type>) {                         \
    using Self [[maybe_unused]] = Type;                                                          \
    constexpr ::kx::EnumName<Self> table[] = {KX_FOR_EACH_(KX_ENUM_NAME_ENTRY_, __VA_ARGS__)};   \
    return std::to_array(table);                                                                 \
  }                                                                                              \
  KX_ENUM_TYPE_NAME_(Type)
#define KX_ENUM_TABLE(Type, table)                                                              \
  [[maybe_unused]] inline constexpr const auto& kx_enum_names(::kx::Tag<Type>) { return table; } \
  KX_ENUM_TYPE_NAME_(Type)
#define KX_ENUM_TYPE_NAME_(Type) \
  [[maybe_unused]] inline constexpr std::string_view kx_enum_type_name(::kx::Tag<Type>) { return #Type; }

// KX_FOR_EACH_(M, a, b, c) => M(a), M(b), M(c)   (up to 128 arguments)
#define KX_PARENS_ ()
#define KX_EXPAND_(...) KX_EXPAND4_(KX_EXPAND4_(KX_EXPAND4_(KX_EXPAND4_(__VA_ARGS__))))
#define KX_EXPAND4_(...) KX_EXPAND3_(KX_EXPAND3_(KX_EXPAND3_(KX_EXPAND3_(__VA_ARGS__))))
#define KX_EXPAND3_(...) KX_EXPAND2_(KX_EXPAND2_(KX_EXPAND2_(KX_EXPAND2_(__VA_ARGS__))))
#define KX_EXPAND2_(...) KX_EXPAND1_(KX_EXPAND1_(KX_EXPAND1_(KX_EXPAND1_(__VA_ARGS__))))
#define KX_EXPAND1_(...) __VA_ARGS__
#define KX_FOR_EACH_(macro, ...) __VA_OPT__(KX_EXPAND_(KX_FOR_EACH_HELPER_(macro, __VA_ARGS__)))
#define KX_FOR_EACH_HELPER_(macro, a1, ...) \
  macro(a1) __VA_OPT__(, KX_FOR_EACH_AGAIN_ KX_PARENS_(macro, __VA_ARGS__))
#define KX_FOR_EACH_AGAIN_() KX_FOR_EACH_HELPER_
