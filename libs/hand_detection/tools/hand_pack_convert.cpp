// Build-time converter: reads the two trained TFLite models, checks every
// tensor against the networks' layer tables and writes the weight packs
// that the library embeds.
//
//   hand_pack_convert <palm.tflite> <hand_landmark_full.tflite> <palm.pack> <landmark.pack>
//
// Weights stored as fp16 behind DEQUANTIZE operators are widened to f32.
// Convolution filters are reordered from [out, kh, kw, in] to
// [out, in, kh, kw], depthwise filters from [1, kh, kw, C] to [C, 1, kh, kw],
// and fully connected weights from [n, in] to [in, n].

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hand_detection/networks.hpp"
#include "hand_detection/weight_pack.hpp"
#include "layout.hpp"
#include "tflite_subset_generated.h"

namespace hd = kx::hand_detection;
namespace tfl = tflite_subset;

namespace {

constexpr int kOpConv2d = 3;
constexpr int kOpDepthwiseConv2d = 4;
constexpr int kOpDequantize = 6;
constexpr int kOpFullyConnected = 9;
constexpr int kOpLogistic = 14;
constexpr int kOpPrelu = 54;

struct Failure {
  std::string what;
};

[[noreturn]] void fail(std::string what) { throw Failure{std::move(what)}; }

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) fail("cannot open " + path);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

/// One TFLite model, with the lookups the converter needs.
class Graph {
 public:
  Graph(const std::string& path) : path_(path), bytes_(read_file(path)) {
    if (bytes_.size() < 8 || std::memcmp(bytes_.data() + 4, "TFL3", 4) != 0) {
      fail(path + ": no TFLite identifier \"TFL3\" at offset 4");
    }
    flatbuffers::Verifier verifier(bytes_.data(), bytes_.size());
    if (!tfl::VerifyModelBuffer(verifier)) fail(path + ": not a valid TFLite model");
    model_ = tfl::GetModel(bytes_.data());
    if (!model_->subgraphs() || model_->subgraphs()->size() != 1) fail(path + ": expected one subgraph");
    graph_ = model_->subgraphs()->Get(0);
    if (!graph_->tensors() || !graph_->operators() || !model_->buffers() || !model_->operator_codes()) {
      fail(path + ": model lacks tensors, operators or buffers");
    }
    for (unsigned i = 0; i < graph_->operators()->size(); ++i) {
      const auto* op = graph_->operators()->Get(i);
      if (!op->outputs()) continue;
      for (auto t : *op->outputs()) producer_[t] = i;
    }
  }

  const tfl::Operator* op(unsigned i) const { return graph_->operators()->Get(i); }
  unsigned op_count() const { return graph_->operators()->size(); }

  int op_code(const tfl::Operator* op) const {
    if (op->opcode_index() >= model_->operator_codes()->size()) fail(path_ + ": bad operator code index");
    const auto* code = model_->operator_codes()->Get(op->opcode_index());
    return std::max<int>(code->deprecated_builtin_code(), code->builtin_code());
  }

  int input(const tfl::Operator* op, unsigned i) const {
    if (!op->inputs() || op->inputs()->size() <= i) fail(path_ + ": operator lacks input " + std::to_string(i));
    return op->inputs()->Get(i);
  }
  int output(const tfl::Operator* op) const {
    if (!op->outputs() || op->outputs()->size() != 1) fail(path_ + ": operator without a single output");
    return op->outputs()->Get(0);
  }

  const tfl::Tensor* tensor(int i) const {
    if (i < 0 || static_cast<unsigned>(i) >= graph_->tensors()->size()) fail(path_ + ": bad tensor index");
    return graph_->tensors()->Get(static_cast<unsigned>(i));
  }

  std::vector<std::uint64_t> shape(int i) const {
    std::vector<std::uint64_t> s;
    if (const auto* sh = tensor(i)->shape()) {
      for (auto d : *sh) {
        if (d < 0) fail(path_ + ": negative dimension");
        s.push_back(static_cast<std::uint64_t>(d));
      }
    }
    return s;
  }

  /// The values of a constant tensor, through a DEQUANTIZE operator if it
  /// has one; none when the tensor is computed.
  std::optional<std::vector<float>> constant(int i) const {
    const auto* t = tensor(i);
    const std::uint64_t n = hd::element_count(shape(i));
    if (t->buffer() < model_->buffers()->size()) {
      const auto* data = model_->buffers()->Get(t->buffer())->data();
      if (data && data->size() > 0) {
        std::vector<float> v(static_cast<std::size_t>(n));
        if (t->type() == tfl::TensorType_FLOAT32 && data->size() == 4 * n) {
          std::memcpy(v.data(), data->data(), data->size());
        } else if (t->type() == tfl::TensorType_FLOAT16 && data->size() == 2 * n) {
          for (std::size_t k = 0; k < n; ++k) {
            v[k] = hd::convert::half_to_float(static_cast<std::uint16_t>(data->Get(2 * k) | (data->Get(2 * k + 1) << 8)));
          }
        } else {
          fail(fmt::format("{}: tensor {} has an unexpected type or length", path_, t->name() ? t->name()->str() : ""));
        }
        return v;
      }
    }
    auto it = producer_.find(i);
    if (it != producer_.end() && op_code(op(it->second)) == kOpDequantize) return constant(input(op(it->second), 0));
    return std::nullopt;
  }

  std::vector<float> require_constant(int i) const {
    auto v = constant(i);
    if (!v) fail(fmt::format("{}: tensor {} is not a constant", path_, i));
    return *v;
  }

  const tfl::SubGraph* graph() const { return graph_; }
  std::optional<unsigned> producer(int tensor_index) const {
    auto it = producer_.find(tensor_index);
    if (it == producer_.end()) return std::nullopt;
    return it->second;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::uint8_t> bytes_;
  const tfl::Model* model_ = nullptr;
  const tfl::SubGraph* graph_ = nullptr;
  std::map<int, unsigned> producer_;
};

/// A convolution found in the graph, its weights already in our layout.
struct FoundConv {
  std::size_t in, out, k;
  bool depthwise;
  std::vector<float> weight, bias;
  bool used = false;
};

struct FoundPrelu {
  std::size_t channels;
  std::vector<float> alpha;
  bool used = false;
};

void collect(const Graph& g, std::vector<FoundConv>& convs, std::vector<FoundPrelu>& prelus) {
  for (unsigned i = 0; i < g.op_count(); ++i) {
    const auto* op = g.op(i);
    const int code = g.op_code(op);
    if (code == kOpConv2d || code == kOpDepthwiseConv2d) {
      const int w = g.input(op, 1), b = g.input(op, 2);
      const auto ws = g.shape(w);
      if (ws.size() != 4 || ws[1] != ws[2]) fail(g.path() + ": convolution filter is not [o, k, k, i]");
      const std::vector<float> src = g.require_constant(w);
      FoundConv c;
      c.k = ws[1];
      c.depthwise = code == kOpDepthwiseConv2d;
      if (c.depthwise) {
        if (ws[0] != 1) fail(g.path() + ": depthwise filter with a multiplier");
        c.in = c.out = ws[3];
        c.weight = hd::convert::depthwise_from_1hwc(src, c.k, c.out);
      } else {
        c.out = ws[0];
        c.in = ws[3];
        c.weight = hd::convert::conv_from_ohwi(src, c.out, c.k, c.in);
      }
      c.bias = g.require_constant(b);
      if (c.bias.size() != c.out) fail(g.path() + ": convolution bias does not match its filter");
      convs.push_back(std::move(c));
    } else if (code == kOpPrelu) {
      FoundPrelu p;
      p.alpha = g.require_constant(g.input(op, 1));
      p.channels = p.alpha.size();
      prelus.push_back(std::move(p));
    }
  }
}

/// Fills the convolution and PReLU parameters of a network, matching each
/// layer (in parameter order) to the first unused graph layer of the same
/// kind and size.
template <class Model>
void assign_layers(const Graph& g, Model& m, const std::vector<std::size_t>& prelu_param) {
  std::vector<FoundConv> convs;
  std::vector<FoundPrelu> prelus;
  collect(g, convs, prelus);
  if (convs.size() != m.convs.size()) {
    fail(fmt::format("{}: {} convolutions, expected {}", g.path(), convs.size(), m.convs.size()));
  }
  if (prelus.size() != prelu_param.size()) {
    fail(fmt::format("{}: {} PReLU layers, expected {}", g.path(), prelus.size(), prelu_param.size()));
  }
  for (std::size_t i = 0; i < m.convs.size(); ++i) {
    const auto& want = m.convs[i];
    FoundConv* match = nullptr;
    for (auto& c : convs) {
      if (!c.used && c.in == want.in && c.out == want.out && c.k == want.k && c.depthwise == want.depthwise()) {
        match = &c;
        break;
      }
    }
    if (!match) fail(fmt::format("{}: no layer for conv2d{} ({} -> {}, k {})", g.path(), i + 1, want.in, want.out, want.k));
    match->used = true;
    auto& w = m.params[m.conv_param[i]];
    auto& b = m.params[m.conv_param[i] + 1];
    if (match->weight.size() != hd::element_count(w.shape) || match->bias.size() != hd::element_count(b.shape)) {
      fail(fmt::format("{}: conv2d{} has the wrong number of values", g.path(), i + 1));
    }
    w.values = match->weight;
    b.values = match->bias;
  }
  for (std::size_t i = 0; i < prelu_param.size(); ++i) {
    auto& a = m.params[prelu_param[i]];
    FoundPrelu* match = nullptr;
    for (auto& p : prelus) {
      if (!p.used && p.channels == a.shape[0]) {
        match = &p;
        break;
      }
    }
    if (!match) fail(fmt::format("{}: no layer for prelu{}", g.path(), i + 1));
    match->used = true;
    a.values = match->alpha;
  }
}

void expect_shape(const Graph& g, int tensor, std::vector<std::uint64_t> want, const char* what) {
  if (g.shape(tensor) != want) {
    fail(fmt::format("{}: {} has shape {}, expected {}", g.path(), what, hd::shape_text(g.shape(tensor)),
                     hd::shape_text(want)));
  }
}

void check_totals(const std::vector<hd::Param>& params, std::size_t tensors, std::uint64_t values, const char* what) {
  std::uint64_t n = 0;
  for (const auto& p : params) {
    if (p.values.size() != hd::element_count(p.shape)) fail(fmt::format("{}: {} was not filled", what, p.path));
    for (float v : p.values) {
      if (!std::isfinite(v)) fail(fmt::format("{}: {} holds a value that is not finite", what, p.path));
    }
    n += p.values.size();
  }
  if (params.size() != tensors || n != values) {
    fail(fmt::format("{}: {} tensors with {} values, expected {} with {}", what, params.size(), n, tensors, values));
  }
}

std::vector<hd::Param> convert_palm(const std::string& path) {
  const Graph g(path);
  const auto* sg = g.graph();
  if (!sg->inputs() || sg->inputs()->size() != 1 || !sg->outputs() || sg->outputs()->size() != 2) {
    fail(path + ": palm model needs one input and two outputs");
  }
  expect_shape(g, sg->inputs()->Get(0), {1, 192, 192, 3}, "input");
  expect_shape(g, sg->outputs()->Get(0), {1, 2016, 18}, "output 0");
  expect_shape(g, sg->outputs()->Get(1), {1, 2016, 1}, "output 1");
  auto m = hd::model::hand_detection::build_model();
  for (auto& p : m.params) p.values.clear();
  assign_layers(g, m, m.prelu_param);
  check_totals(m.params, 157, 1'136'248, "palm");
  return m.params;
}

std::vector<hd::Param> convert_landmark(const std::string& path) {
  const Graph g(path);
  const auto* sg = g.graph();
  if (!sg->inputs() || sg->inputs()->size() != 1 || !sg->outputs() || sg->outputs()->size() != 4) {
    fail(path + ": landmark model needs one input and four outputs");
  }
  expect_shape(g, sg->inputs()->Get(0), {1, 224, 224, 3}, "input");
  const std::vector<std::uint64_t> output_shapes[4] = {{1, 63}, {1, 1}, {1, 1}, {1, 63}};
  auto m = hd::hand_landmark_full::build_model();
  for (auto& p : m.params) p.values.clear();
  assign_layers(g, m, {});
  // Heads: output k is a FULLY_CONNECTED layer, behind a LOGISTIC for the
  // two probabilities. (weight, bias) parameter indices per output.
  const std::size_t heads[4][2] = {{1, 6}, {2, 4}, {3, 5}, {0, 7}};
  for (unsigned k = 0; k < 4; ++k) {
    const int out = sg->outputs()->Get(k);
    expect_shape(g, out, output_shapes[k], "output");
    auto prod = g.producer(out);
    if (prod && g.op_code(g.op(*prod)) == kOpLogistic) prod = g.producer(g.input(g.op(*prod), 0));
    if (!prod || g.op_code(g.op(*prod)) != kOpFullyConnected) fail(path + ": output is not a fully connected head");
    const auto* fc = g.op(*prod);
    const std::vector<float> w = g.require_constant(g.input(fc, 1));
    const std::vector<float> b = g.require_constant(g.input(fc, 2));
    const std::size_t n = output_shapes[k][1];
    if (g.shape(g.input(fc, 1)) != std::vector<std::uint64_t>{n, 1152} || b.size() != n) {
      fail(path + ": head weights do not have the expected shape");
    }
    m.params[heads[k][0]].values = hd::convert::transpose(w, n, 1152);
    m.params[heads[k][1]].values = b;
  }
  check_totals(m.params, 102, 2'715'680, "landmark");
  return m.params;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) fail("cannot write " + tmp);
  }
  std::filesystem::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <palm.tflite> <hand_landmark_full.tflite> <palm.pack> <landmark.pack>\n", argv[0]);
    return 2;
  }
  try {
    constexpr const char* kProducer = "kxconvert";
    const auto palm = convert_palm(argv[1]);
    const auto landmark = convert_landmark(argv[2]);
    write_file(argv[3], hd::write_pack(palm, kProducer));
    write_file(argv[4], hd::write_pack(landmark, kProducer));
  } catch (const Failure& f) {
    std::fprintf(stderr, "hand_pack_convert: %s\n", f.what.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hand_pack_convert: %s\n", e.what());
    return 1;
  }
  return 0;
}
