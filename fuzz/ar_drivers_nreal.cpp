// Nreal Light MCU text packets, configuration chunks and sensor reports; a
// packet that parses must survive its own encoding (unless its category or
// command is itself a ':', which the text form cannot tell from a separator).
#include <cstdlib>

#include "ar_drivers/nreal_packets.hpp"

using namespace kx::ar_drivers::nreal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  if (auto p = parse_mcu_packet(bytes); p && p->category != ':' && p->command != ':') {
    if (auto wire = encode_mcu_packet(*p)) {
      auto back = parse_mcu_packet(*wire);
      if (!back || *back != *p) std::abort();
    }
  }
  (void)parse_config_chunk(bytes);
  (void)parse_sensor_report(bytes);
  return 0;
}
