#include "common_qor/json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace kx::json {
namespace {

// 0: written as is; 'u': \u00xx; else the letter of the short escape.
constexpr auto kEscapes = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

// Lays out a finite value from its shortest scientific digits: decimal
// notation when the exponent lies in [lo, hi], else "d.ddde+X".
template <class F>
void append_float(std::string& out, F v, int lo, int hi) {
  if (v == 0) {
    out.append(std::signbit(v) ? "-0.0" : "0.0");
    return;
  }
  char sci[48];
  auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const char* p = sci;
  const char* e = res.ptr;
  bool negative = *p == '-';
  if (negative) ++p;
  char digits[32];
  int n = 0;
  for (; p != e && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  while (n > 1 && digits[n - 1] == '0') --n;
  ++p;  // 'e'
  bool exp_negative = *p == '-';
  ++p;
  int exp = 0;
  for (; p != e; ++p) exp = exp * 10 + (*p - '0');
  if (exp_negative) exp = -exp;

  char buf[64];
  char* o = buf;
  if (negative) *o++ = '-';
  if (exp >= lo && exp <= hi) {
    if (exp < 0) {
      *o++ = '0';
      *o++ = '.';
      for (int i = 0; i < -exp - 1; ++i) *o++ = '0';
      for (int i = 0; i < n; ++i) *o++ = digits[i];
    } else {
      const int int_len = exp + 1;
      for (int i = 0; i < int_len; ++i) *o++ = i < n ? digits[i] : '0';
      *o++ = '.';
      if (n <= int_len) {
        *o++ = '0';
      } else {
        for (int i = int_len; i < n; ++i) *o++ = digits[i];
      }
    }
  } else {
    *o++ = digits[0];
    if (n > 1) {
      *o++ = '.';
      for (int i = 1; i < n; ++i) *o++ = digits[i];
    }
    *o++ = 'e';
    *o++ = exp < 0 ? '-' : '+';
    o = std::to_chars(o, buf + sizeof buf, exp < 0 ? -exp : exp).ptr;
  }
  out.append(buf, static_cast<std::size_t>(o - buf));
}

}  // namespace

void append_f32(std::string& out, float v) { append_float(out, v, -6, 12); }
void append_f64(std::string& out, double v) { append_float(out, v, -5, 15); }

void Writer::u64(std::uint64_t v) {
  separate();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void Writer::i64(std::int64_t v) {
  separate();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

void Writer::f64(double v) {
  separate();
  if (!std::isfinite(v)) {
    out_.append("null", 4);
    return;
  }
  append_f64(out_, v);
}

void Writer::f32(float v) {
  separate();
  if (!std::isfinite(v)) {
    out_.append("null", 4);
    return;
  }
  append_f32(out_, v);
}

void Writer::string(std::string_view s) {
  separate();
  append_escaped(s);
}

void Writer::key(std::string_view k) {
  if (out_.back() != '{') out_.push_back(',');
  if (pretty_) newline();
  append_escaped(k);
  if (pretty_)
    out_.append(": ", 2);
  else
    out_.push_back(':');
}

void Writer::append_escaped(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_.push_back('"');
  const char* run = s.data();
  const char* end = s.data() + s.size();
  for (const char* p = run; p != end; ++p) {
    char esc = kEscapes[static_cast<unsigned char>(*p)];
    if (esc == 0) continue;
    out_.append(run, static_cast<std::size_t>(p - run));
    run = p + 1;
    if (esc == 'u') {
      unsigned char c = static_cast<unsigned char>(*p);
      char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out_.append(u, 6);
    } else {
      char e2[2] = {'\\', esc};
      out_.append(e2, 2);
    }
  }
  out_.append(run, static_cast<std::size_t>(end - run));
  out_.push_back('"');
}

}  // namespace kx::json
