#include "base/debug.hpp"

#include <cmath>

#include "base/float_digits.hpp"

namespace kx {
namespace {

template <class F>
void float_debug(std::string& out, F v) {
  if (std::isnan(v)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(v)) {
    out.append(v < 0 ? "-inf" : "inf");
    return;
  }
  FloatDigits d = shortest_digits(v);
  F a = std::fabs(v);
  if (a != 0 && (a < F(1e-4) || a >= F(1e16))) {
    append_exponent(out, d, false);
  } else {
    append_positional(out, d);
  }
}

}  // namespace

void DebugWriter::string(std::string_view s) {
  out_.push_back('"');
  for (char c : s) {
    switch (c) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      case '\t': out_.append("\\t"); break;
      case '\0': out_.append("\\0"); break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out_.append(fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c))));
        } else {
          out_.push_back(c);
        }
    }
  }
  out_.push_back('"');
}

void DebugWriter::f64(double v) { float_debug(out_, v); }
void DebugWriter::f32(float v) { float_debug(out_, v); }

}  // namespace kx
