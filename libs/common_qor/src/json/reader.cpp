#include "common_qor/json/reader.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"
#include "common_qor/json/writer.hpp"

namespace kx::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence of a non-ASCII lead byte at p, or 0.
std::size_t utf8_length(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  std::size_t avail = static_cast<std::size_t>(end - p);
  if (c >= 0xC2 && c <= 0xDF) {
    return avail >= 2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (avail < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (avail < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// True when a number whose conversion left the range of its kind is too
// large (rather than too small): the decimal exponent of its first
// significant digit is not negative.
bool overflows(std::string_view text) {
  long long int_len = 0, first_sig = -1, pos = 0, exp = 0;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  for (; i < text.size() && is_digit(text[i]); ++i, ++pos, ++int_len)
    if (first_sig < 0 && text[i] != '0') first_sig = pos;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i, ++pos)
      if (first_sig < 0 && text[i] != '0') first_sig = pos;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    for (; i < text.size(); ++i) {
      if (exp < 1'000'000'000) exp = exp * 10 + (text[i] - '0');
    }
    if (neg) exp = -exp;
  }
  if (first_sig < 0) return false;
  return int_len - 1 - first_sig + exp >= 0;
}

// Escapes control characters so that names from the input print on one line.
std::string printable(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

// --- groups -----------------------------------------------------------------

tl::expected<bool, Error> Reader::next_item(bool& first, char close) {
  const bool list = close == ']';
  skip_ws();
  if (p_ == end_)
    return tl::unexpected(error(list ? ErrorKind::EofWhileParsingList : ErrorKind::EofWhileParsingObject,
                                list ? "EOF while parsing a list" : "EOF while parsing an object"));
  if (*p_ == close) {
    ++p_;
    --depth_;
    return false;
  }
  if (!first) {
    if (*p_ != ',') {
      return tl::unexpected(list ? error(ErrorKind::ExpectedListCommaOrEnd, "expected `,` or `]`")
                                 : error(ErrorKind::ExpectedObjectCommaOrEnd, "expected `,` or `}`"));
    }
    ++p_;
    skip_ws();
    if (p_ != end_ && *p_ == close) return tl::unexpected(error(ErrorKind::TrailingComma, "trailing comma"));
  }
  first = false;
  return true;
}

tl::expected<bool, Error> Reader::next_key(bool& first, std::string_view& key) {
  auto more = next_item(first, '}');
  if (!more || !*more) return more;
  if (p_ == end_) return tl::unexpected(error(ErrorKind::EofWhileParsingObject, "EOF while parsing an object"));
  if (*p_ != '"') return tl::unexpected(error(ErrorKind::KeyMustBeAString, "key must be a string"));
  KX_JSON_TRY(parse_string(key));
  skip_ws();
  if (p_ == end_) return tl::unexpected(error(ErrorKind::EofWhileParsingObject, "EOF while parsing an object"));
  if (*p_ != ':') return tl::unexpected(error(ErrorKind::ExpectedColon, "expected `:`"));
  ++p_;
  return true;
}

Status Reader::end_group(char close) {
  skip_ws();
  if (p_ == end_) {
    return close == ']' ? tl::unexpected(error(ErrorKind::EofWhileParsingList, "EOF while parsing a list"))
                        : tl::unexpected(error(ErrorKind::EofWhileParsingObject, "EOF while parsing an object"));
  }
  if (*p_ == close) {
    ++p_;
    --depth_;
    return {};
  }
  if (*p_ == ',') {
    ++p_;
    skip_ws();
    if (p_ != end_ && *p_ == close) return tl::unexpected(error(ErrorKind::TrailingComma, "trailing comma"));
  }
  return tl::unexpected(error(ErrorKind::TrailingCharacters, "trailing characters"));
}

Status Reader::end_object() {
  skip_ws();
  if (p_ == end_) return tl::unexpected(error(ErrorKind::EofWhileParsingObject, "EOF while parsing an object"));
  if (*p_ != '}') return tl::unexpected(error(ErrorKind::ExpectedObjectEnd, "expected `}`"));
  ++p_;
  --depth_;
  return {};
}

// --- scalars ----------------------------------------------------------------

Status Reader::parse_literal(std::string_view word) {
  for (char c : word) {
    if (p_ == end_) return tl::unexpected(error(ErrorKind::EofWhileParsingValue, "EOF while parsing a value"));
    if (*p_ != c) return tl::unexpected(error(ErrorKind::ExpectedValue, "expected value"));
    ++p_;
  }
  return {};
}

tl::expected<bool, Error> Reader::try_null() {
  if (peek() != Kind::Null) return false;
  KX_JSON_TRY(parse_literal("null"));
  return true;
}

Status Reader::read_null(std::string_view expected) {
  if (peek() != Kind::Null) return tl::unexpected(invalid_type(expected));
  return parse_literal("null");
}

Status Reader::read_bool(bool& out) {
  if (peek() != Kind::Bool) return tl::unexpected(invalid_type("a boolean"));
  out = *p_ == 't';
  return parse_literal(out ? "true" : "false");
}

Status Reader::read_number(Number& out, std::string_view expected) {
  if (peek() != Kind::Number) return tl::unexpected(invalid_type(expected));
  return parse_number(out);
}

Status Reader::read_f64(double& out) {
  Number n;
  KX_JSON_TRY(read_number(n, "f64"));
  return number_value(n, out);
}

Status Reader::number_value(const Number& n, double& out) const {
  if (!n.is_float) {
    double d = static_cast<double>(n.magnitude);
    out = n.negative ? -d : d;
    return {};
  }
  double v = 0;
  auto res = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    if (overflows(n.text)) return tl::unexpected(error_after(ErrorKind::NumberOutOfRange, "number out of range"));
    v = n.negative ? -0.0 : 0.0;
  }
  out = v;
  return {};
}

Status Reader::read_f32(float& out) {
  Number n;
  KX_JSON_TRY(read_number(n, "f32"));
  if (!n.is_float) {
    float f = static_cast<float>(n.magnitude);
    out = n.negative ? -f : f;
    return {};
  }
  float f = 0;
  auto res = std::from_chars(n.text.data(), n.text.data() + n.text.size(), f);
  if (res.ec == std::errc::result_out_of_range) {
    if (overflows(n.text)) return tl::unexpected(error_after(ErrorKind::NumberOutOfRange, "number out of range"));
    f = n.negative ? -0.0f : 0.0f;
  }
  out = f;
  return {};
}

Status Reader::parse_number(Number& out) {
  const char* start = p_;
  out = Number{};
  if (*p_ == '-') {
    out.negative = true;
    ++p_;
  }
  if (p_ == end_) return tl::unexpected(error(ErrorKind::EofWhileParsingValue, "EOF while parsing a value"));
  std::uint64_t mag = 0;
  bool too_big = false;
  if (*p_ == '0') {
    ++p_;
    if (p_ != end_ && is_digit(*p_)) return tl::unexpected(error(ErrorKind::InvalidNumber, "invalid number"));
  } else if (is_digit(*p_)) {
    for (; p_ != end_ && is_digit(*p_); ++p_) {
      auto d = static_cast<std::uint64_t>(*p_ - '0');
      if (mag > (UINT64_MAX - d) / 10) too_big = true;
      else if (!too_big) mag = mag * 10 + d;
    }
  } else {
    return tl::unexpected(error(ErrorKind::InvalidNumber, "invalid number"));
  }
  bool is_float = too_big;
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_) return tl::unexpected(error(ErrorKind::EofWhileParsingValue, "EOF while parsing a value"));
    if (!is_digit(*p_)) return tl::unexpected(error(ErrorKind::InvalidNumber, "invalid number"));
    while (p_ != end_ && is_digit(*p_)) ++p_;
    is_float = true;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return tl::unexpected(error(ErrorKind::EofWhileParsingValue, "EOF while parsing a value"));
    if (!is_digit(*p_)) return tl::unexpected(error(ErrorKind::InvalidNumber, "invalid number"));
    while (p_ != end_ && is_digit(*p_)) ++p_;
    is_float = true;
  }
  out.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
  if (!is_float && out.negative && mag > (std::uint64_t{1} << 63)) is_float = true;
  out.is_float = is_float;
  if (!is_float) out.magnitude = mag;
  return {};
}

Status Reader::read_string(std::string& out) {
  std::string_view s;
  KX_JSON_TRY(read_str(s));
  out.assign(s.data(), s.size());
  return {};
}

Status Reader::read_str(std::string_view& out, std::string_view expected) {
  if (peek() != Kind::String) return tl::unexpected(invalid_type(expected));
  return parse_string(out);
}

Status Reader::parse_string(std::string_view& out) {
  ++p_;  // opening quote
  const char* start = p_;
  const auto* end = reinterpret_cast<const unsigned char*>(end_);
  // Fast path: no escapes.
  while (p_ != end_) {
    auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      out = std::string_view(start, static_cast<std::size_t>(p_ - start));
      ++p_;
      return {};
    }
    if (c == '\\') break;
    if (c < 0x20) return tl::unexpected(error(ErrorKind::ControlCharacterInString,
                                              "control character (\\u0000-\\u001F) found while parsing a string"));
    if (c < 0x80) {
      ++p_;
      continue;
    }
    std::size_t len = utf8_length(reinterpret_cast<const unsigned char*>(p_), end);
    if (len == 0) return tl::unexpected(error(ErrorKind::InvalidUnicodeCodePoint, "invalid UTF-8 in string"));
    p_ += len;
  }
  if (p_ == end_) return tl::unexpected(error(ErrorKind::EofWhileParsingString, "EOF while parsing a string"));
  // Slow path: unescape into scratch_.
  scratch_.assign(start, p_);
  auto eof = [&] { return tl::unexpected(error(ErrorKind::EofWhileParsingString, "EOF while parsing a string")); };
  auto read_hex4 = [&](std::uint32_t& cp) -> Status {
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) return eof();
      int h = hex_value(*p_);
      if (h < 0) return tl::unexpected(error(ErrorKind::InvalidEscape, "invalid escape"));
      cp = cp * 16 + static_cast<std::uint32_t>(h);
      ++p_;
    }
    return {};
  };
  while (p_ != end_) {
    auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      out = scratch_;
      return {};
    }
    if (c < 0x20) return tl::unexpected(error(ErrorKind::ControlCharacterInString,
                                              "control character (\\u0000-\\u001F) found while parsing a string"));
    if (c >= 0x80) {
      std::size_t len = utf8_length(reinterpret_cast<const unsigned char*>(p_), end);
      if (len == 0) return tl::unexpected(error(ErrorKind::InvalidUnicodeCodePoint, "invalid UTF-8 in string"));
      scratch_.append(p_, len);
      p_ += len;
      continue;
    }
    if (c != '\\') {
      scratch_.push_back(static_cast<char>(c));
      ++p_;
      continue;
    }
    ++p_;
    if (p_ == end_) return eof();
    char e = *p_++;
    switch (e) {
      case '"': scratch_.push_back('"'); break;
      case '\\': scratch_.push_back('\\'); break;
      case '/': scratch_.push_back('/'); break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        std::uint32_t cp = 0;
        KX_JSON_TRY(read_hex4(cp));
        if (cp >= 0xDC00 && cp <= 0xDFFF)
          return tl::unexpected(error_after(ErrorKind::InvalidUnicodeCodePoint, "invalid unicode code point"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (end_ - p_ < 2) {
            if (p_ == end_ || (*p_ == '\\' && p_ + 1 == end_)) return eof();
            return tl::unexpected(error(ErrorKind::InvalidUnicodeCodePoint, "lone leading surrogate in hex escape"));
          }
          if (p_[0] != '\\' || p_[1] != 'u')
            return tl::unexpected(error(ErrorKind::InvalidUnicodeCodePoint, "lone leading surrogate in hex escape"));
          p_ += 2;
          std::uint32_t low = 0;
          KX_JSON_TRY(read_hex4(low));
          if (low < 0xDC00 || low > 0xDFFF)
            return tl::unexpected(error_after(ErrorKind::InvalidUnicodeCodePoint, "lone leading surrogate in hex escape"));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        kx::append_utf8(scratch_, static_cast<char32_t>(cp));
        break;
      }
      default:
        return tl::unexpected(error_after(ErrorKind::InvalidEscape, "invalid escape"));
    }
  }
  return eof();
}

// --- skipping ---------------------------------------------------------------

Status Reader::skip_value() {
  // Iterative: skip_stack_ holds the closing bracket of every open group.
  skip_stack_.clear();
  std::string_view ignored;
  auto object_key = [&]() -> Status {
    skip_ws();
    if (p_ == end_) return tl::unexpected(error(ErrorKind::EofWhileParsingObject, "EOF while parsing an object"));
    if (*p_ != '"') return tl::unexpected(error(ErrorKind::KeyMustBeAString, "key must be a string"));
    KX_JSON_TRY(parse_string(ignored));
    skip_ws();
    if (p_ == end_) return tl::unexpected(error(ErrorKind::EofWhileParsingObject, "EOF while parsing an object"));
    if (*p_ != ':') return tl::unexpected(error(ErrorKind::ExpectedColon, "expected `:`"));
    ++p_;
    return {};
  };
  for (;;) {
    // A value is expected here.
    switch (peek()) {
      case Kind::End:
        return tl::unexpected(error(ErrorKind::EofWhileParsingValue, "EOF while parsing a value"));
      case Kind::Invalid:
        return tl::unexpected(error(ErrorKind::ExpectedValue, "expected value"));
      case Kind::Null:
        KX_JSON_TRY(parse_literal("null"));
        break;
      case Kind::Bool:
        KX_JSON_TRY(parse_literal(*p_ == 't' ? "true" : "false"));
        break;
      case Kind::String:
        KX_JSON_TRY(parse_string(ignored));
        break;
      case Kind::Number: {
        Number n;
        KX_JSON_TRY(parse_number(n));
        break;
      }
      case Kind::Array:
        ++p_;
        skip_ws();
        if (p_ == end_) return tl::unexpected(error(ErrorKind::EofWhileParsingList, "EOF while parsing a list"));
        if (*p_ == ']') {
          ++p_;
          break;
        }
        skip_stack_.push_back(']');
        continue;
      case Kind::Object:
        ++p_;
        skip_ws();
        if (p_ != end_ && *p_ == '}') {
          ++p_;
          break;
        }
        skip_stack_.push_back('}');
        KX_JSON_TRY(object_key());
        continue;
    }
    // A value ended: close groups until another value is expected.
    for (;;) {
      if (skip_stack_.empty()) return {};
      const char close = skip_stack_.back();
      const bool list = close == ']';
      skip_ws();
      if (p_ == end_)
        return tl::unexpected(error(list ? ErrorKind::EofWhileParsingList : ErrorKind::EofWhileParsingObject,
                                    list ? "EOF while parsing a list" : "EOF while parsing an object"));
      if (*p_ == close) {
        ++p_;
        skip_stack_.pop_back();
        continue;
      }
      if (*p_ != ',') {
        return tl::unexpected(list ? error(ErrorKind::ExpectedListCommaOrEnd, "expected `,` or `]`")
                                   : error(ErrorKind::ExpectedObjectCommaOrEnd, "expected `,` or `}`"));
      }
      ++p_;
      skip_ws();
      if (p_ != end_ && *p_ == close) return tl::unexpected(error(ErrorKind::TrailingComma, "trailing comma"));
      if (!list) KX_JSON_TRY(object_key());
      break;
    }
  }
}

Status Reader::finish() {
  skip_ws();
  if (p_ != end_) return tl::unexpected(error(ErrorKind::TrailingCharacters, "trailing characters"));
  return {};
}

// --- errors -----------------------------------------------------------------

Error Reader::error_at(ErrorKind kind, std::string message, std::size_t offset) const {
  const std::size_t size = static_cast<std::size_t>(end_ - begin_);
  if (offset > size) offset = size;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (begin_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return Error{kind, std::move(message), line, offset - line_start + 1};
}

std::string Reader::describe_number(const Number& n) const {
  if (n.is_float) {
    std::string s = "floating point `";
    double v = 0;
    if (number_value(n, v))
      append_f64(s, v);
    else
      s.append(n.text);
    s.push_back('`');
    return s;
  }
  return fmt::format("integer `{}{}`", n.negative && n.magnitude != 0 ? "-" : "", n.magnitude);
}

Error Reader::invalid_type(std::string_view expected) {
  std::string unexpected;
  switch (peek()) {
    case Kind::End:
      return error(ErrorKind::EofWhileParsingValue, "EOF while parsing a value");
    case Kind::Invalid:
      return error(ErrorKind::ExpectedValue, "expected value");
    case Kind::Null:
      if (auto st = parse_literal("null"); !st) return st.error();
      unexpected = "null";
      break;
    case Kind::Bool: {
      bool t = *p_ == 't';
      if (auto st = parse_literal(t ? "true" : "false"); !st) return st.error();
      unexpected = t ? "boolean `true`" : "boolean `false`";
      break;
    }
    case Kind::Number: {
      Number n;
      if (auto st = parse_number(n); !st) return st.error();
      double v = 0;
      if (auto st = number_value(n, v); !st) return st.error();
      unexpected = describe_number(n);
      break;
    }
    case Kind::String: {
      std::string_view s;
      if (auto st = parse_string(s); !st) return st.error();
      unexpected = "string ";
      Writer w(unexpected, Layout::Compact);
      w.string(s);
      break;
    }
    case Kind::Array:
      return error(ErrorKind::InvalidType, fmt::format("invalid type: sequence, expected {}", expected));
    case Kind::Object:
      return error(ErrorKind::InvalidType, fmt::format("invalid type: map, expected {}", expected));
  }
  return invalid_type_of(unexpected, expected);
}

Error Reader::invalid_type_of(std::string_view unexpected, std::string_view expected) const {
  return error_after(ErrorKind::InvalidType, fmt::format("invalid type: {}, expected {}", unexpected, expected));
}

Error Reader::invalid_value_of(std::string_view unexpected, std::string_view expected) const {
  return error_after(ErrorKind::InvalidValue, fmt::format("invalid value: {}, expected {}", unexpected, expected));
}

Error Reader::invalid_integer(const Number& n, std::string_view expected) const {
  if (n.is_float) {
    double v = 0;
    if (auto st = number_value(n, v); !st) return st.error();
    return invalid_type_of(describe_number(n), expected);
  }
  return invalid_value_of(describe_number(n), expected);
}

Error Reader::invalid_length(std::size_t len, std::string_view expected) const {
  return error_after(ErrorKind::InvalidLength, fmt::format("invalid length {}, expected {}", len, expected));
}

Error Reader::unknown_variant(std::string_view name, const std::vector<std::string_view>& expected) const {
  std::string msg = fmt::format("unknown variant `{}`, ", printable(name));
  if (expected.empty()) {
    msg += "there are no variants";
  } else if (expected.size() == 1) {
    msg += fmt::format("expected `{}`", expected[0]);
  } else {
    msg += "expected one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i) msg += ", ";
      msg += fmt::format("`{}`", expected[i]);
    }
  }
  return error_after(ErrorKind::UnknownVariant, std::move(msg));
}

Error Reader::missing_field(std::string_view name) const {
  return error_after(ErrorKind::MissingField, fmt::format("missing field `{}`", name));
}

Error Reader::duplicate_field(std::string_view name) const {
  return error_after(ErrorKind::DuplicateField, fmt::format("duplicate field `{}`", printable(name)));
}

// --- Error ------------------------------------------------------------------

std::string Error::to_string() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::ExpectedValue: return "ExpectedValue";
    case ErrorKind::ExpectedColon: return "ExpectedColon";
    case ErrorKind::ExpectedListCommaOrEnd: return "ExpectedListCommaOrEnd";
    case ErrorKind::ExpectedObjectCommaOrEnd: return "ExpectedObjectCommaOrEnd";
    case ErrorKind::ExpectedObjectEnd: return "ExpectedObjectEnd";
    case ErrorKind::InvalidNumber: return "InvalidNumber";
    case ErrorKind::NumberOutOfRange: return "NumberOutOfRange";
    case ErrorKind::InvalidEscape: return "InvalidEscape";
    case ErrorKind::InvalidUnicodeCodePoint: return "InvalidUnicodeCodePoint";
    case ErrorKind::ControlCharacterInString: return "ControlCharacterInString";
    case ErrorKind::EofWhileParsingValue: return "EofWhileParsingValue";
    case ErrorKind::EofWhileParsingString: return "EofWhileParsingString";
    case ErrorKind::EofWhileParsingList: return "EofWhileParsingList";
    case ErrorKind::EofWhileParsingObject: return "EofWhileParsingObject";
    case ErrorKind::TrailingCharacters: return "TrailingCharacters";
    case ErrorKind::TrailingComma: return "TrailingComma";
    case ErrorKind::KeyMustBeAString: return "KeyMustBeAString";
    case ErrorKind::RecursionLimitExceeded: return "RecursionLimitExceeded";
    case ErrorKind::InvalidType: return "InvalidType";
    case ErrorKind::InvalidValue: return "InvalidValue";
    case ErrorKind::InvalidLength: return "InvalidLength";
    case ErrorKind::UnknownVariant: return "UnknownVariant";
    case ErrorKind::MissingField: return "MissingField";
    case ErrorKind::DuplicateField: return "DuplicateField";
    case ErrorKind::Custom: return "Custom";
  }
  return "Custom";
}

bool is_syntax(ErrorKind kind) { return kind < ErrorKind::InvalidType; }

void kx_debug(Tag<Error>, DebugWriter& w, const Error& e) {
  w.raw("Error(");
  w.string(e.message);
  w.raw(fmt::format(", line: {}, column: {})", e.line, e.column));
}

}  // namespace kx::json
