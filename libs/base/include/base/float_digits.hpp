#pragma once
// Shortest round-trip decimal digits of floating-point values, and the two
// layouts built from them (positional with a fraction, and exponent form).
// Used by the debug printer and the JSON writer.

#include <string>

namespace kx {

/// value = (negative ? -1 : 1) * d1.d2d3... * 10^exponent, with `digits`
/// the shortest digit string that reads back to the same value of the kind.
/// Zero has digits "0" and exponent 0. Only for finite values.
struct FloatDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

FloatDigits shortest_digits(double value);
FloatDigits shortest_digits(float value);

/// Positional form with at least one fraction digit: "90.0", "0.000015", "-2.5".
void append_positional(std::string& out, const FloatDigits& d);
/// Exponent form: first digit, "." and the rest when any, "e", the sign
/// (when `always_sign` or negative) and the exponent: "1e-7", "3.4028235e+38".
void append_exponent(std::string& out, const FloatDigits& d, bool always_sign);

}  // namespace kx
