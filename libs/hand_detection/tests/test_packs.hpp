#pragma once
// Hand-made weight packs for the tests.

#include <cmath>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "hand_detection/networks.hpp"
#include "hand_detection/weight_pack.hpp"

namespace kx::hand_detection::testing {

/// Fills every parameter with seeded random values scaled so activations
/// stay in a sensible range through a whole network: weights uniform in
/// ±1/sqrt(fan in), biases in ±0.1, PReLU slopes in [0, 0.5].
inline void randomize(std::vector<Param>& params, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (auto& p : params) {
    double bound = 0.1;
    if (p.path.find(".alpha") != std::string::npos) {
      std::uniform_real_distribution<float> d(0.0f, 0.5f);
      for (auto& v : p.values) v = d(rng);
      continue;
    }
    if (p.shape.size() == 4) bound = 1.0 / std::sqrt(static_cast<double>(p.shape[1] * p.shape[2] * p.shape[3]));
    if (p.shape.size() == 2) bound = 1.0 / std::sqrt(static_cast<double>(p.shape[0]));
    std::uniform_real_distribution<float> d(static_cast<float>(-bound), static_cast<float>(bound));
    for (auto& v : p.values) v = d(rng);
  }
}

inline Param* find_param(std::vector<Param>& params, std::string_view path) {
  for (auto& p : params)
    if (p.path == path) return &p;
  return nullptr;
}

inline std::vector<std::uint8_t> pack_of(const std::vector<Param>& params) { return write_pack(params, "tests"); }

}  // namespace kx::hand_detection::testing
