#include "webxr_testing/pose_datagram.hpp"

#include <bit>
#include <cstdint>

namespace kx::webxr::testing {

QByteArray poseDatagram(const std::array<double, 6>& values) {
  QByteArray out;
  for (double d : values) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i) out.append(static_cast<char>((bits >> (8 * i)) & 0xff));
  }
  return out;
}

}  // namespace kx::webxr::testing
