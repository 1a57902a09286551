#pragma once
// The debug form of values, as many of the system's lines print them:
//   records          Name { field: value, other: value }
//   optionals        Some(x) / None
//   lists, arrays    [a, b]
//   maps             {k: v}
//   texts            "quoted \"and\" escaped"
//   floats           always with a fraction or an exponent: 2000.0, 1e-7
//   unit variants    Name
//   newtype/tuple    Name(a) / Name(a, b)
//   struct variants  Name { a: 1 }
// The pretty form (kx::debug_pretty) breaks every non-empty group over lines
// with four-space indentation and trailing commas.
//
// A type of its own teaches the printer with an ADL hook in its namespace:
//   void kx_debug(kx::Tag<Vec3>, kx::DebugWriter& w, const Vec3& v);

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/type_traits.hpp"
#include "base/describe.hpp"

namespace kx {

class DebugWriter;

template <class T>
void debug_value(DebugWriter& w, const T& v);

class DebugWriter {
 public:
  explicit DebugWriter(bool pretty = false) : pretty_(pretty) {}

  std::string& out() { return out_; }
  std::string take() { return std::move(out_); }
  bool pretty() const { return pretty_; }

  void raw(std::string_view s) { out_.append(s); }
  void string(std::string_view s);
  void f64(double v);
  void f32(float v);

  // Groups. `open` is "Name {", "[", "{" or "Name(" (the name included);
  // items are separated by commas; `close` is "}", "]" or ")".
  void begin(std::string_view open) {
    out_.append(open);
    first_.push_back(true);
    ++depth_;
  }
  /// Starts the next item of the current group.
  void item() {
    if (pretty_) {
      out_.push_back('\n');
      out_.append(static_cast<size_t>(depth_) * 4, ' ');
    } else if (!first_.back()) {
      out_.append(", ");
    }
    first_.back() = false;
  }
  /// Ends the current item (the pretty form ends every item with a comma).
  void end_item() {
    if (pretty_) out_.push_back(',');
  }
  /// Closes the group; `spaced` puts a space before the close in the
  /// compact form ("Name { a: 1 }").
  void end(std::string_view close, bool spaced = false) {
    bool empty = first_.back();
    first_.pop_back();
    --depth_;
    if (pretty_ && !empty) {
      out_.push_back('\n');
      out_.append(static_cast<size_t>(depth_) * 4, ' ');
    } else if (spaced && !empty) {
      out_.push_back(' ');
    }
    out_.append(close);
  }

  /// A record-like group: "Name { a: 1, b: 2 }"; a record without fields
  /// prints its name alone.
  template <class F>
  void record(std::string_view name, std::size_t field_count, F&& fields) {
    out_.append(name);
    if (field_count == 0) return;
    begin(pretty_ ? " {" : " { ");
    fields();
    end("}", true);
  }
  template <class T>
  void field(std::string_view name, const T& v) {
    item();
    out_.append(name);
    out_.append(": ");
    debug_value(*this, v);
    end_item();
  }
  template <class T>
  void element(const T& v) {
    item();
    debug_value(*this, v);
    end_item();
  }

 private:
  std::string out_;
  std::vector<bool> first_;
  bool pretty_;
  int depth_ = 0;
};

template <class T>
concept HasDebugHook = requires(DebugWriter& w, const T& v) { kx_debug(Tag<T>{}, w, v); };

template <class T>
void debug_value(DebugWriter& w, const T& v) {
  using U = std::remove_cvref_t<T>;
  if constexpr (HasDebugHook<U>) {
    kx_debug(Tag<U>{}, w, v);
  } else if constexpr (std::is_same_v<U, bool>) {
    w.raw(v ? "true" : "false");
  } else if constexpr (std::is_same_v<U, float>) {
    w.f32(v);
  } else if constexpr (std::is_floating_point_v<U>) {
    w.f64(static_cast<double>(v));
  } else if constexpr (std::is_same_v<U, char>) {
    w.raw(fmt::format("'{}'", v));
  } else if constexpr (std::is_integral_v<U>) {
    w.raw(fmt::format("{}", v));
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    w.string(std::string_view(v));
  } else if constexpr (NamedEnum<U>) {
    w.raw(enum_name(v));
  } else if constexpr (is_optional_v<U>) {
    if (!v) {
      w.raw("None");
    } else {
      w.begin("Some(");
      w.element(*v);
      w.end(")");
    }
  } else if constexpr (::kx::is_vector<U>::value || ::kx::is_std_array<U>::value) {
    w.begin("[");
    for (const auto& e : v) w.element(e);
    w.end("]");
  } else if constexpr (::kx::is_map<U>::value) {
    w.begin("{");
    for (const auto& [k, val] : v) {
      w.item();
      debug_value(w, k);
      w.raw(": ");
      debug_value(w, val);
      w.end_item();
    }
    w.end("}");
  } else if constexpr (::kx::is_tuple<U>::value) {
    w.begin("(");
    std::apply([&](const auto&... e) { (w.element(e), ...); }, v);
    w.end(")");
  } else if constexpr (VariantEnum<U>) {
    std::visit([&](const auto& alt) { debug_value(w, alt); }, v);
  } else if constexpr (Described<U>) {
    constexpr auto d = describe<U>();
    if constexpr (d.shape == Shape::Unit) {
      w.raw(d.name);
    } else if constexpr (d.shape == Shape::Newtype || d.shape == Shape::Tuple) {
      std::string open(d.name);
      open.push_back('(');
      w.begin(open);
      for_each_field(d, [&](const auto& f) { w.element(f.get(v)); });
      w.end(")");
    } else {
      w.record(d.name, d.field_count, [&] { for_each_field(d, [&](const auto& f) { w.field(f.name, f.get(v)); }); });
    }
  } else {
    static_assert(sizeof(U) == 0, "no debug form for this type: describe it or add a kx_debug hook");
  }
}

/// The compact debug form ("{:?}").
template <class T>
std::string debug(const T& v) {
  DebugWriter w(false);
  debug_value(w, v);
  return w.take();
}

/// The pretty debug form ("{:#?}").
template <class T>
std::string debug_pretty(const T& v) {
  DebugWriter w(true);
  debug_value(w, v);
  return w.take();
}

}  // namespace kx
