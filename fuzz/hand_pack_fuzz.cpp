// Any bytes opened as a weight pack: refused with a reason, or read with
// every entry inside the pack; loading touches only the entries' bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "hand_detection/weight_pack.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace hd = kx::hand_detection;
  // Start from a valid header so the index decoder is reached most of the time.
  std::vector<std::uint8_t> bytes(hd::kPackSignature.begin(), hd::kPackSignature.end());
  bytes.insert(bytes.end(), {1, 0});
  const auto m = static_cast<std::uint32_t>(size / 2);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(m >> (8 * i)));
  bytes.insert(bytes.end(), data, data + size);
  for (const auto& input : {std::span<const std::uint8_t>(data, size), std::span<const std::uint8_t>(bytes)}) {
    auto pack = hd::WeightPack::open(input);
    if (!pack) continue;
    std::vector<hd::Param> params;
    for (const auto& [name, entry] : pack->entries()) params.push_back({name, entry.shape, {}});
    (void)hd::load_parameters(*pack, params);
  }
  return 0;
}
