#include "base/float_digits.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kx {
namespace {

template <class F>
FloatDigits digits_of(F value) {
  FloatDigits d;
  d.negative = std::signbit(value);
  if (value == 0) {
    d.digits.push_back('0');
    return d;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  // s = "d[.ddd]e[+-]XX"
  auto e = s.find('e');
  std::string_view mantissa = s.substr(0, e);
  for (char c : mantissa)
    if (c != '.') d.digits.push_back(c);
  // Trailing zeros of the mantissa are not significant.
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  std::string_view exp = s.substr(e + 1);
  int sign = 1;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    sign = exp[0] == '-' ? -1 : 1;
    exp.remove_prefix(1);
  }
  int ev = 0;
  std::from_chars(exp.data(), exp.data() + exp.size(), ev);
  d.exponent = sign * ev;
  return d;
}

}  // namespace

FloatDigits shortest_digits(double value) { return digits_of(value); }
FloatDigits shortest_digits(float value) { return digits_of(value); }

void append_positional(std::string& out, const FloatDigits& d) {
  if (d.negative) out.push_back('-');
  const int n = static_cast<int>(d.digits.size());
  if (d.exponent < 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-d.exponent - 1), '0');
    out.append(d.digits);
    return;
  }
  const int int_len = d.exponent + 1;
  if (n <= int_len) {
    out.append(d.digits);
    out.append(static_cast<size_t>(int_len - n), '0');
    out.append(".0");
  } else {
    out.append(d.digits, 0, static_cast<size_t>(int_len));
    out.push_back('.');
    out.append(d.digits, static_cast<size_t>(int_len), std::string::npos);
  }
}

void append_exponent(std::string& out, const FloatDigits& d, bool always_sign) {
  if (d.negative) out.push_back('-');
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1, std::string::npos);
  }
  out.push_back('e');
  if (d.exponent < 0) {
    out.push_back('-');
  } else if (always_sign) {
    out.push_back('+');
  }
  out.append(std::to_string(std::abs(d.exponent)));
}

}  // namespace kx
