#include "bridge/value.hpp"

#include <cmath>

#include "base/float_digits.hpp"

namespace kx::bridge {

std::string number_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  std::string out;
  FloatDigits d = shortest_digits(v);
  double mag = std::fabs(v);
  if (mag != 0.0 && (mag < 1e-6 || mag >= 1e21)) {
    append_exponent(out, d, true);
  } else {
    append_positional(out, d);
  }
  return out;
}

}  // namespace kx::bridge
