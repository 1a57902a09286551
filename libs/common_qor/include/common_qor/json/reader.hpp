#pragma once
// A pull reader over one JSON text: the typed decoders (codec.hpp) and the
// hooks of other modules drive it value by value, in one pass, without a
// document tree.
//
// Rules it enforces: whitespace is only space, tab, LF and CR; numbers follow
// the JSON grammar; strings must be valid UTF-8 without raw control
// characters; arrays and objects nest at most 127 levels (skipped values are
// exempt and are skipped without recursion).
//
// Reading an array:
//   KX_JSON_TRY(r.begin_array("a sequence"));
//   for (bool first = true;;) {
//     auto more = r.next_element(first);
//     if (!more) return tl::unexpected(more.error());
//     if (!*more) break;
//     ... read one value ...
//   }
// Reading an object: begin_object, then next_key(first, key) in the same way.
// Thread: a Reader is used by one thread.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common_qor/json/error.hpp"

/// Returns the error of a failed Status-returning expression.
#define KX_JSON_TRY(expr)                                        \
  do {                                                           \
    if (auto kx_json_st_ = (expr); !kx_json_st_)                 \
      return ::tl::unexpected(std::move(kx_json_st_).error());   \
  } while (false)

namespace kx::json {

/// The JSON type of the next value.
enum class Kind { Null, Bool, Number, String, Array, Object, End, Invalid };

/// A parsed JSON number. Integers keep their exact value: `magnitude` with
/// `negative` (a negative integer has magnitude <= 2^63); anything with a
/// fraction or exponent, or too large for 64 bits, is `is_float` and is
/// converted from `text` only when its value is needed (Reader::number_value).
struct Number {
  bool is_float = false;
  bool negative = false;
  std::uint64_t magnitude = 0;
  std::string_view text;  // the number as it appeared; valid while the text lives
};

/// Nesting limit: opening this level is a recursion-limit error.
inline constexpr int kMaxDepth = 128;

class Reader {
 public:
  explicit Reader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  /// Skips whitespace and tells the type of the next value from its first
  /// byte (End at the end of the text, Invalid for a byte no value starts with).
  Kind peek() {
    skip_ws();
    if (p_ == end_) return Kind::End;
    switch (*p_) {
      case 'n': return Kind::Null;
      case 't': case 'f': return Kind::Bool;
      case '"': return Kind::String;
      case '[': return Kind::Array;
      case '{': return Kind::Object;
      case '-': case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': return Kind::Number;
      default: return Kind::Invalid;
    }
  }

  // --- groups ---------------------------------------------------------------
  /// Consumes "[" (anything else: invalid type naming `expected`).
  Status begin_array(std::string_view expected) {
    if (peek() != Kind::Array) return tl::unexpected(invalid_type(expected));
    return enter();
  }
  /// True when another element follows (the reader then stands before it);
  /// false after consuming the closing "]".
  tl::expected<bool, Error> next_element(bool& first) { return next_item(first, ']'); }
  /// After the last expected element of a fixed-size array: consumes "]";
  /// a further element is a trailing-characters error.
  Status end_array() { return end_group(']'); }

  Status begin_object(std::string_view expected) {
    if (peek() != Kind::Object) return tl::unexpected(invalid_type(expected));
    return enter();
  }
  /// True with `key` set (unescaped; valid until the next read) when another
  /// member follows, the reader standing before its value; false after "}".
  tl::expected<bool, Error> next_key(bool& first, std::string_view& key);
  /// After the only member of an enumeration object: consumes "}".
  Status end_object();

  // --- scalars --------------------------------------------------------------
  /// Consumes "null" and returns true when the next value is null.
  tl::expected<bool, Error> try_null();
  Status read_null(std::string_view expected);
  Status read_bool(bool& out);
  Status read_number(Number& out, std::string_view expected);
  Status read_f64(double& out);
  /// The f64 value of a number read with read_number, rounded to nearest; a
  /// value too large for f64 is an out-of-range error, a too small one is 0.
  Status number_value(const Number& n, double& out) const;
  Status read_f32(float& out);
  template <class I>
  Status read_integer(I& out);
  Status read_string(std::string& out);
  /// The unescaped text; valid until the next read.
  Status read_str(std::string_view& out, std::string_view expected = "a string");
  /// Parses the next value for well-formedness and discards it, without
  /// recursion and without a depth limit.
  Status skip_value();
  /// After the top-level value: only whitespace may follow.
  Status finish();

  // --- errors ---------------------------------------------------------------
  /// An error at the current position.
  Error error(ErrorKind kind, std::string message) const { return error_at(kind, std::move(message), offset()); }
  /// An error at the last consumed byte (where a finished value ended).
  Error error_after(ErrorKind kind, std::string message) const {
    std::size_t off = offset();
    return error_at(kind, std::move(message), off == 0 ? 0 : off - 1);
  }
  Error error_at(ErrorKind kind, std::string message, std::size_t offset) const;
  /// "invalid type: <what the next value is>, expected <expected>"; consumes
  /// the value. A syntax error inside that value is returned instead.
  Error invalid_type(std::string_view expected);
  /// "invalid type: <unexpected>, expected <expected>" at the last consumed byte.
  Error invalid_type_of(std::string_view unexpected, std::string_view expected) const;
  Error invalid_value_of(std::string_view unexpected, std::string_view expected) const;
  Error invalid_length(std::size_t len, std::string_view expected) const;
  Error unknown_variant(std::string_view name, const std::vector<std::string_view>& expected) const;
  Error missing_field(std::string_view name) const;
  Error duplicate_field(std::string_view name) const;

  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
  int depth() const { return depth_; }

 private:
  static bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  void skip_ws() {
    while (p_ != end_ && is_ws(*p_)) ++p_;
  }
  Status enter() {
    if (++depth_ >= kMaxDepth) return tl::unexpected(error(ErrorKind::RecursionLimitExceeded, "recursion limit exceeded"));
    ++p_;
    return {};
  }
  tl::expected<bool, Error> next_item(bool& first, char close);
  Status end_group(char close);
  Status parse_number(Number& out);
  Status parse_literal(std::string_view word);
  // Scans a string at p_ (on the opening quote). Without escapes `out`
  // points into the text, else into scratch_.
  Status parse_string(std::string_view& out);
  Status skip_string();
  Error invalid_integer(const Number& n, std::string_view expected) const;
  std::string describe_number(const Number& n) const;

  const char* begin_;
  const char* p_;
  const char* end_;
  int depth_ = 0;
  std::string scratch_;
  std::string skip_stack_;
};

template <class I>
constexpr std::string_view integer_name() {
  static_assert(std::is_integral_v<I> && !std::is_same_v<I, bool>);
  if constexpr (std::is_unsigned_v<I>) {
    if constexpr (sizeof(I) == 1) return "u8";
    else if constexpr (sizeof(I) == 2) return "u16";
    else if constexpr (sizeof(I) == 4) return "u32";
    else return "u64";
  } else {
    if constexpr (sizeof(I) == 1) return "i8";
    else if constexpr (sizeof(I) == 2) return "i16";
    else if constexpr (sizeof(I) == 4) return "i32";
    else return "i64";
  }
}

template <class I>
Status Reader::read_integer(I& out) {
  constexpr std::string_view expected = integer_name<I>();
  Number n;
  KX_JSON_TRY(read_number(n, expected));
  if (n.is_float) return tl::unexpected(invalid_integer(n, expected));
  if (!n.negative) {
    if (n.magnitude > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
      return tl::unexpected(invalid_integer(n, expected));
    out = static_cast<I>(n.magnitude);
    return {};
  }
  if constexpr (std::is_unsigned_v<I>) {
    if (n.magnitude != 0) return tl::unexpected(invalid_integer(n, expected));
    out = 0;
  } else {
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(-(std::numeric_limits<I>::min() + 1)) + 1;
    if (n.magnitude > limit) return tl::unexpected(invalid_integer(n, expected));
    out = n.magnitude == limit ? std::numeric_limits<I>::min() : static_cast<I>(-static_cast<std::int64_t>(n.magnitude));
  }
  return {};
}

}  // namespace kx::json
