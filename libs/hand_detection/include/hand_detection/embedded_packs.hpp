#pragma once
// The two weight packs built from the trained models and embedded in the
// library's read-only data.

#include <cstdint>
#include <span>

namespace kx::hand_detection {

/// Palm-detection pack (4,560,392 bytes in the layout of weight_pack.hpp).
std::span<const std::uint8_t> palm_pack_bytes();
/// Hand-landmark pack.
std::span<const std::uint8_t> landmark_pack_bytes();

}  // namespace kx::hand_detection
