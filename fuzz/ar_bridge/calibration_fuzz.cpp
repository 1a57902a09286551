// Any calibration file text: an error, or a record that writes and reads back.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ar_bridge/calibration.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Codec = kx::persistent::JsonCodec<kx::ar_bridge::CalibrationData>;
  auto value = Codec::read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  auto text = Codec::write(*value, true);
  if (!text) std::abort();
  auto again = Codec::read(*text);
  // A bias beyond the f32 range is written as null and does not read back;
  // everything else does, unchanged (JSON has no NaN).
  if (again && !(*again == *value)) std::abort();
  return 0;
}
