#pragma once
// An ordered generic JSON value for free-form JSON: object members keep
// their insertion order, integers and reals stay apart (non-negative
// integers are UInt, negative ones Int). It is read and written with the
// same rules as the records (nesting limit included) and can be a field of
// a record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common_qor/json/codec.hpp"

namespace kx::json {

class Value {
 public:
  enum class Type { Null, Bool, Int, UInt, Real, String, Array, Object };
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Value(I i) {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        v_ = static_cast<std::int64_t>(i);
        return;
      }
    }
    v_ = static_cast<std::uint64_t>(i);
  }
  Value(double d) : v_(d) {}
  Value(float f) : v_(static_cast<double>(f)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return type() == Type::Null; }
  bool is_bool() const { return type() == Type::Bool; }
  bool is_number() const { return type() == Type::Int || type() == Type::UInt || type() == Type::Real; }
  bool is_integer() const { return type() == Type::Int || type() == Type::UInt; }
  bool is_string() const { return type() == Type::String; }
  bool is_array() const { return type() == Type::Array; }
  bool is_object() const { return type() == Type::Object; }

  std::optional<bool> as_bool() const;
  /// An integer that fits i64.
  std::optional<std::int64_t> as_i64() const;
  /// An integer that fits u64.
  std::optional<std::uint64_t> as_u64() const;
  /// Any number, integers converted.
  std::optional<double> as_f64() const;
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  const Object* as_object() const { return std::get_if<Object>(&v_); }
  Object* as_object() { return std::get_if<Object>(&v_); }

  /// The member `key` of an object; null when absent or not an object.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  /// The element `index` of an array; null when out of range or not an array.
  const Value* at(std::size_t index) const;

  /// Sets the member `key` (an existing one keeps its place); a null value
  /// becomes an empty object first. Returns the member's value.
  /// Precondition: the value is null or an object.
  Value& set(std::string key, Value v);
  /// Appends an element; a null value becomes an empty array first.
  /// Precondition: the value is null or an array.
  Value& push_back(Value v);

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> v_;
};

void kx_json_write(Tag<Value>, Writer& w, const Value& v);
Status kx_json_read(Tag<Value>, Reader& r, Value& out);
/// Debug form: the compact JSON text.
void kx_debug(Tag<Value>, DebugWriter& w, const Value& v);

}  // namespace kx::json
