// Zembra HID responses and the orientation inside them.
#include <cstdlib>

#include "ar_drivers/zembra_packets.hpp"

using namespace kx::ar_drivers::zembra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  if (auto r = parse_response(bytes, size)) {
    if (r->data.size() > kMaxData) std::abort();
    (void)decode_orientation(r->data);
  }
  return 0;
}
