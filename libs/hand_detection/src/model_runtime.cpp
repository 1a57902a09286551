#include "hand_detection/model_runtime.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/log.hpp"
#include "hand_detection/embedded_packs.hpp"

namespace kx::hand_detection {

namespace {

constexpr const char* kLogTarget = "hand_detection::model_runtime";

tl::unexpected<HandDetectionError> load_error(const std::string& cause) {
  return tl::unexpected(HandDetectionError::message("embedded weight pack failed to load: " + cause));
}

template <class Model>
tl::expected<Model, HandDetectionError> load_model(Model model, std::span<const std::uint8_t> bytes) {
  auto pack = WeightPack::open(bytes);
  if (!pack) return load_error(pack.error());
  if (auto r = load_parameters(*pack, model.params); !r) return load_error(r.error());
  return model;
}

runtime::Tensor zeros_nhwc(const std::vector<std::uint64_t>& shape) {
  return runtime::Tensor(std::vector<std::size_t>(shape.begin(), shape.end()));
}

}  // namespace

void configure_runtime_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    if (auto r = runtime::set_runtime_config({threads}); !r) {
      KX_WARN(kLogTarget, "runtime configuration kept: {}", r.error());
    }
  });
}

tl::expected<LoadedNetwork, HandDetectionError> load_palm_network_from(std::span<const std::uint8_t> pack) {
  auto model = load_model(model::hand_detection::build_model(), pack);
  if (!model) return tl::unexpected(model.error());
  LoadedNetwork net;
  net.kind = NetworkKind::Palm;
  net.input_shape = {1, 192, 192, 3};
  net.output_shapes = {{1, 2016, 18}, {1, 2016, 1}};
  // Warm-up: one pass on zeros, outputs read and dropped.
  (void)model::hand_detection::palm_forward(*model, zeros_nhwc(net.input_shape));
  net.model = std::move(*model);
  return net;
}

tl::expected<LoadedNetwork, HandDetectionError> load_landmark_network_from(std::span<const std::uint8_t> pack) {
  auto model = load_model(hand_landmark_full::build_model(), pack);
  if (!model) return tl::unexpected(model.error());
  LoadedNetwork net;
  net.kind = NetworkKind::Landmark;
  net.input_shape = {1, 224, 224, 3};
  net.output_shapes = {{1, 63}, {1, 1}, {1, 1}, {1, 63}};
  (void)hand_landmark_full::landmark_forward(*model, zeros_nhwc(net.input_shape));
  net.model = std::move(*model);
  return net;
}

tl::expected<LoadedNetwork, HandDetectionError> load_palm_network() { return load_palm_network_from(palm_pack_bytes()); }

tl::expected<LoadedNetwork, HandDetectionError> load_landmark_network() {
  return load_landmark_network_from(landmark_pack_bytes());
}

tl::expected<void, HandDetectionError> read_output_tensor(const runtime::Tensor& tensor, std::span<float> buffer) {
  if (tensor.size() != buffer.size()) {
    return tl::unexpected(HandDetectionError::message(
        fmt::format("output size does not match: the tensor holds {} values, the buffer {}", tensor.size(), buffer.size())));
  }
  std::copy(tensor.data.begin(), tensor.data.end(), buffer.begin());
  return {};
}

tl::expected<void, HandDetectionError> run_network(const LoadedNetwork& network, std::array<std::uint64_t, 4> shape,
                                                   std::span<const float> input,
                                                   std::span<const std::span<float>> outputs) {
  std::uint64_t product = 1;
  for (auto d : shape) product *= d;
  if (product != input.size()) {
    return tl::unexpected(HandDetectionError::message(
        fmt::format("input size does not match: {} values for a shape of {}", input.size(), product)));
  }
  if (!std::equal(shape.begin(), shape.end(), network.input_shape.begin(), network.input_shape.end())) {
    // The layers are fixed; another shape would not fit them.
    return tl::unexpected(HandDetectionError::message(fmt::format(
        "input shape [{}] does not match the network's [{}]", fmt::join(shape, ", "), fmt::join(network.input_shape, ", "))));
  }
  const bool landmark = network.kind == NetworkKind::Landmark;
  const std::size_t wanted = landmark ? 4 : 2;
  if (outputs.size() != wanted) {
    return tl::unexpected(HandDetectionError::message(fmt::format("the {} network expects {} output buffers, got {}",
                                                                  landmark ? "landmark" : "palm", wanted, outputs.size())));
  }
  runtime::Tensor x(std::vector<std::size_t>(shape.begin(), shape.end()), input);
  std::vector<runtime::Tensor> results;
  if (landmark) {
    auto out = hand_landmark_full::landmark_forward(std::get<hand_landmark_full::Model>(network.model), std::move(x),
                                                    network.backend);
    results.push_back(std::move(out.landmarks));
    results.push_back(std::move(out.presence));
    results.push_back(std::move(out.handedness));
    results.push_back(std::move(out.second_points));
  } else {
    auto [regressors, scores] = model::hand_detection::palm_forward(
        std::get<model::hand_detection::Model>(network.model), std::move(x), network.backend);
    results.push_back(std::move(regressors));
    results.push_back(std::move(scores));
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (auto r = read_output_tensor(results[i], outputs[i]); !r) return r;
  }
  return {};
}

tl::expected<std::vector<std::uint64_t>, HandDetectionError> output_shape(const LoadedNetwork& network,
                                                                          std::size_t index) {
  if (index >= network.output_shapes.size()) {
    return tl::unexpected(HandDetectionError::message(fmt::format("the model has no output {}", index)));
  }
  return network.output_shapes[index];
}

}  // namespace kx::hand_detection
