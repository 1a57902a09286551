#pragma once
// Running the two networks: the loaded-network record, the loaders that fill
// a network from its weight pack, a checked run on a flat input with the
// outputs copied into caller-owned buffers, and the runtime's configuration.

#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "hand_detection/error.hpp"
#include "hand_detection/networks.hpp"

namespace kx::hand_detection {

enum class NetworkKind { Palm, Landmark };

struct LoadedNetwork {
  NetworkKind kind = NetworkKind::Palm;
  std::variant<model::hand_detection::Model, hand_landmark_full::Model> model;
  std::vector<std::uint64_t> input_shape;
  std::vector<std::vector<std::uint64_t>> output_shapes;
  Backend backend = Backend::Optimised;  // tests switch to the reference kernels
};

/// Builds the network, fills it from the embedded pack and runs it once on
/// zeros. Errors: "embedded weight pack failed to load: " and the cause.
tl::expected<LoadedNetwork, HandDetectionError> load_palm_network();
tl::expected<LoadedNetwork, HandDetectionError> load_landmark_network();
/// The same over other pack bytes (tests use hand-made packs).
tl::expected<LoadedNetwork, HandDetectionError> load_palm_network_from(std::span<const std::uint8_t> pack);
tl::expected<LoadedNetwork, HandDetectionError> load_landmark_network_from(std::span<const std::uint8_t> pack);

/// Runs `network` on `input` (NHWC values of `shape`) and copies its outputs,
/// in order, into `outputs`. Errors (`Message`): an input whose length is
/// not the shape's product, the wrong number of buffers (palm 2, landmark 4),
/// a buffer whose length differs from its output's.
tl::expected<void, HandDetectionError> run_network(const LoadedNetwork& network, std::array<std::uint64_t, 4> shape,
                                                   std::span<const float> input,
                                                   std::span<const std::span<float>> outputs);

/// Copies one output tensor into `buffer`, which must have its exact length.
tl::expected<void, HandDetectionError> read_output_tensor(const runtime::Tensor& tensor, std::span<float> buffer);

/// The recorded shape of output `index`. Errors: no such output.
tl::expected<std::vector<std::uint64_t>, HandDetectionError> output_shape(const LoadedNetwork& network,
                                                                          std::size_t index);

/// Sets the runtime's process-wide configuration, once per process however
/// often it is called.
void configure_runtime_once();

}  // namespace kx::hand_detection
