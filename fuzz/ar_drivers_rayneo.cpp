// RayNeo input reports.
#include "ar_drivers/rayneo_packets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kx::ar_drivers::rayneo::parse_report(std::span<const std::uint8_t>(data, size));
  return 0;
}
