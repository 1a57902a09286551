// The XREAL One stream cutter fed in arbitrary pieces.
#include <cmath>
#include <cstdlib>

#include "ar_drivers/xreal_one_packets.hpp"

using namespace kx::ar_drivers::xreal_one;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  StreamCutter cutter;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t piece = std::min<std::size_t>(size - at, 1 + data[at] % 97);
    cutter.append(std::span<const std::uint8_t>(data + at, piece));
    at += piece;
    while (auto s = cutter.next()) {
      const float len = std::sqrt(s->accelerometer.x * s->accelerometer.x + s->accelerometer.y * s->accelerometer.y +
                                  s->accelerometer.z * s->accelerometer.z);
      if (!(len >= 5.0f && len <= 15.0f)) std::abort();
    }
    if (cutter.buffered() > kPacketSize + 97) std::abort();
  }
  return 0;
}
