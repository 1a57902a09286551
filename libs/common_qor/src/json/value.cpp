#include "common_qor/json/value.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numeric>

namespace kx::json {

std::optional<bool> Value::as_bool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  if (auto* u = std::get_if<std::uint64_t>(&v_)) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(*u);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
  if (auto* i = std::get_if<std::int64_t>(&v_)) {
    if (*i >= 0) return static_cast<std::uint64_t>(*i);
  }
  return std::nullopt;
}

std::optional<double> Value::as_f64() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return static_cast<double>(*u);
  return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
  if (auto* o = as_object()) {
    for (const auto& [k, v] : *o)
      if (k == key) return &v;
  }
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value&>(*this).find(key));
}

const Value* Value::at(std::size_t index) const {
  if (auto* a = as_array(); a && index < a->size()) return &(*a)[index];
  return nullptr;
}

Value& Value::set(std::string key, Value v) {
  if (is_null()) v_ = Object{};
  assert(is_object() && "Value::set on a value that is not an object");
  if (Value* existing = find(key)) {
    *existing = std::move(v);
    return *existing;
  }
  auto& o = std::get<Object>(v_);
  o.emplace_back(std::move(key), std::move(v));
  return o.back().second;
}

Value& Value::push_back(Value v) {
  if (is_null()) v_ = Array{};
  assert(is_array() && "Value::push_back on a value that is not an array");
  auto& a = std::get<Array>(v_);
  a.push_back(std::move(v));
  return a.back();
}

bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

void kx_json_write(Tag<Value>, Writer& w, const Value& v) {
  switch (v.type()) {
    case Value::Type::Null:
      w.null();
      break;
    case Value::Type::Bool:
      w.boolean(*v.as_bool());
      break;
    case Value::Type::Int:
      w.i64(*v.as_i64());
      break;
    case Value::Type::UInt:
      w.u64(*v.as_u64());
      break;
    case Value::Type::Real:
      w.f64(*v.as_f64());
      break;
    case Value::Type::String:
      w.string(*v.as_string());
      break;
    case Value::Type::Array:
      w.begin_array();
      for (const auto& e : *v.as_array()) kx_json_write(Tag<Value>{}, w, e);
      w.end_array();
      break;
    case Value::Type::Object:
      w.begin_object();
      for (const auto& [k, e] : *v.as_object()) {
        w.key(k);
        kx_json_write(Tag<Value>{}, w, e);
      }
      w.end_object();
      break;
  }
}

namespace {

// A key given twice: the later value replaces the earlier one in the
// earlier one's place.
void merge_duplicate_keys(Value::Object& o) {
  if (o.size() < 2) return;
  if (o.size() <= 16) {
    for (std::size_t i = 1; i < o.size();) {
      bool merged = false;
      for (std::size_t j = 0; j < i; ++j) {
        if (o[j].first == o[i].first) {
          o[j].second = std::move(o[i].second);
          o.erase(o.begin() + static_cast<std::ptrdiff_t>(i));
          merged = true;
          break;
        }
      }
      if (!merged) ++i;
    }
    return;
  }
  std::vector<std::size_t> order(o.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return o[a].first < o[b].first; });
  std::vector<bool> drop(o.size(), false);
  bool any = false;
  for (std::size_t i = 0; i < order.size();) {
    // Within a run of equal keys, the first keeps its place and takes the last value.
    std::size_t j = i + 1;
    while (j < order.size() && o[order[j]].first == o[order[i]].first) ++j;
    if (j - i > 1) {
      o[order[i]].second = std::move(o[order[j - 1]].second);
      for (std::size_t k = i + 1; k < j; ++k) drop[order[k]] = true;
      any = true;
    }
    i = j;
  }
  if (!any) return;
  std::size_t out = 0;
  for (std::size_t i = 0; i < o.size(); ++i) {
    if (drop[i]) continue;
    if (out != i) o[out] = std::move(o[i]);
    ++out;
  }
  o.resize(out);
}

}  // namespace

Status kx_json_read(Tag<Value>, Reader& r, Value& out) {
  constexpr std::string_view kExpected = "any valid JSON value";
  switch (r.peek()) {
    case Kind::Null:
      out = Value();
      return r.read_null(kExpected);
    case Kind::Bool: {
      bool b = false;
      KX_JSON_TRY(r.read_bool(b));
      out = Value(b);
      return {};
    }
    case Kind::Number: {
      Number n;
      KX_JSON_TRY(r.read_number(n, kExpected));
      if (n.is_float) {
        double d = 0;
        KX_JSON_TRY(r.number_value(n, d));
        out = Value(d);
      } else if (!n.negative || n.magnitude == 0)
        out = Value(n.magnitude);
      else if (n.magnitude == (std::uint64_t{1} << 63))
        out = Value(std::numeric_limits<std::int64_t>::min());
      else
        out = Value(-static_cast<std::int64_t>(n.magnitude));
      return {};
    }
    case Kind::String: {
      std::string s;
      KX_JSON_TRY(r.read_string(s));
      out = Value(std::move(s));
      return {};
    }
    case Kind::Array: {
      KX_JSON_TRY(r.begin_array(kExpected));
      Value::Array a;
      for (bool first = true;;) {
        auto more = r.next_element(first);
        if (!more) return tl::unexpected(std::move(more).error());
        if (!*more) break;
        KX_JSON_TRY(kx_json_read(Tag<Value>{}, r, a.emplace_back()));
      }
      out = Value(std::move(a));
      return {};
    }
    case Kind::Object: {
      KX_JSON_TRY(r.begin_object(kExpected));
      Value::Object o;
      std::string_view key;
      for (bool first = true;;) {
        auto more = r.next_key(first, key);
        if (!more) return tl::unexpected(std::move(more).error());
        if (!*more) break;
        auto& member = o.emplace_back(std::string(key), Value());
        KX_JSON_TRY(kx_json_read(Tag<Value>{}, r, member.second));
      }
      merge_duplicate_keys(o);
      out = Value(std::move(o));
      return {};
    }
    case Kind::End:
    case Kind::Invalid:
      break;
  }
  return tl::unexpected(r.invalid_type(kExpected));
}

void kx_debug(Tag<Value>, DebugWriter& w, const Value& v) {
  Writer jw(w.out(), Layout::Compact);
  kx_json_write(Tag<Value>{}, jw, v);
}

}  // namespace kx::json
