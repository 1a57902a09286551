// The weight-pack format: the facts of the two embedded packs, and every
// way a pack can be refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "hand_detection/embedded_packs.hpp"
#include "hand_detection/model_runtime.hpp"
#include "hand_detection/networks.hpp"
#include "hand_detection/weight_pack.hpp"
#include "test_packs.hpp"

namespace kx::hand_detection {
namespace {

struct PackFacts {
  const char* name;
  std::span<const std::uint8_t> (*bytes)();
  std::size_t total, metadata, padding, data_start, data_length, tensors, values, gaps;
};

class EmbeddedPack : public ::testing::TestWithParam<PackFacts> {};

TEST_P(EmbeddedPack, HoldsTheNetworksParametersInTheDocumentedLayout) {
  const PackFacts& f = GetParam();
  const auto bytes = f.bytes();
  ASSERT_EQ(bytes.size(), f.total);
  auto pack = WeightPack::open(bytes);
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_EQ(pack->metadata_length(), f.metadata);
  EXPECT_EQ(pack->data_start(), f.data_start);
  EXPECT_EQ(pack->data_start() - 10 - pack->metadata_length(), f.padding);
  EXPECT_EQ(bytes.size() - pack->data_start(), f.data_length);
  EXPECT_EQ(pack->entries().size(), f.tensors);
  EXPECT_EQ(pack->metadata().count("producer"), 1u);

  std::uint64_t values = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  for (const auto& [name, e] : pack->entries()) {
    EXPECT_EQ(e.dtype, "F32") << name;
    EXPECT_EQ(e.end - e.start, 4 * element_count(e.shape)) << name;
    EXPECT_LE(e.end, f.data_length) << name;
    EXPECT_EQ(e.start % 256, 0u) << name;
    values += element_count(e.shape);
    spans.emplace_back(e.start, e.end);
  }
  EXPECT_EQ(values, f.values);
  std::sort(spans.begin(), spans.end());
  std::uint64_t gaps = 0;
  for (std::size_t i = 1; i < spans.size(); ++i) {
    gaps += spans[i].first - spans[i - 1].second;
    for (std::uint64_t b = spans[i - 1].second; b < spans[i].first; ++b) ASSERT_EQ(bytes[pack->data_start() + b], 0);
  }
  EXPECT_EQ(spans.front().first, 0u);
  EXPECT_EQ(spans.back().second, f.data_length);
  EXPECT_EQ(gaps, f.gaps);
}

INSTANTIATE_TEST_SUITE_P(
    Packs, EmbeddedPack,
    ::testing::Values(PackFacts{"palm", palm_pack_bytes, 4'560'392, 12'242, 36, 12'288, 4'548'104, 157, 1'136'248, 3'112},
                      PackFacts{"landmark", landmark_pack_bytes, 10'877'440, 8'065, 117, 8'192, 10'869'248, 102,
                                2'715'680, 6'528}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WeightPack, DataSectionFollowsTheParameterWalk) {
  auto pack = WeightPack::open(palm_pack_bytes());
  ASSERT_TRUE(pack);
  const auto model = model::hand_detection::build_model();
  std::uint64_t previous_end = 0;
  for (const auto& p : model.params) {
    const PackEntry* e = pack->find(p.path);
    ASSERT_NE(e, nullptr) << p.path;
    EXPECT_EQ(e->shape, p.shape) << p.path;
    EXPECT_GE(e->start, previous_end) << p.path;
    previous_end = e->end;
  }
}

// Small packs built from the palm network's parameter list, with one change.
class PalmPackChange : public ::testing::Test {
 protected:
  void SetUp() override { params = model::hand_detection::build_model().params; }
  std::string load_error() {
    auto net = load_palm_network_from(testing::pack_of(params));
    return net ? std::string() : net.error().to_string();
  }
  std::vector<Param> params;
};

TEST_F(PalmPackChange, CompletePackLoads) { EXPECT_EQ(load_error(), ""); }

TEST_F(PalmPackChange, MissingEntryIsNamed) {
  params.erase(std::find_if(params.begin(), params.end(), [](const Param& p) { return p.path == "prelu31.alpha"; }));
  EXPECT_EQ(load_error(), "embedded weight pack failed to load: missing tensors: prelu31.alpha");
}

TEST_F(PalmPackChange, WrongShapeNamesPathAndBothShapes) {
  Param* bias = testing::find_param(params, "conv2d63.bias");
  bias->shape = {3};
  bias->values.assign(3, 0.0f);
  EXPECT_EQ(load_error(), "embedded weight pack failed to load: tensor errors: conv2d63.bias: expected shape [2], found [3]");
}

TEST_F(PalmPackChange, ExtraEntryIsIgnored) {
  params.push_back({"conv2d64.weight", {1, 1, 1, 1}, {1.0f}});
  EXPECT_EQ(load_error(), "");
}

TEST(WeightPack, LandmarkPackWithWrongHeadShapeFails) {
  auto params = hand_landmark_full::build_model().params;
  Param* c60 = testing::find_param(params, "constant60");
  c60->shape = {1152, 63};
  c60->values.assign(1152 * 63, 0.0f);
  auto net = load_landmark_network_from(testing::pack_of(params));
  ASSERT_FALSE(net);
  EXPECT_NE(net.error().to_string().find("constant60: expected shape [1152, 1], found [1152, 63]"), std::string::npos);
}

TEST(WeightPack, ValuesRoundTripAndUnpaddedDataStart) {
  // Grow a name until 10 + M lands on a multiple of 256: no padding then.
  for (std::size_t len = 1; len < 600; ++len) {
    std::vector<Param> params{{"a", {2, 3}, {1, 2, 3, 4, 5, 6}}, {std::string(len, 'n'), {1}, {-7.5f}}};
    const auto bytes = testing::pack_of(params);
    auto pack = WeightPack::open(bytes);
    ASSERT_TRUE(pack) << pack.error();
    if ((10 + pack->metadata_length()) % 256 != 0) continue;
    EXPECT_EQ(pack->data_start(), 10 + pack->metadata_length());
    std::vector<Param> fresh{{"a", {2, 3}, {}}, {std::string(len, 'n'), {1}, {}}};
    ASSERT_TRUE(load_parameters(*pack, fresh));
    EXPECT_EQ(fresh[0].values, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(fresh[1].values, std::vector<float>{-7.5f});
    return;
  }
  FAIL() << "no name length gave an unpadded pack";
}

std::vector<std::uint8_t> small_pack() { return testing::pack_of({{"w", {4}, {1, 2, 3, 4}}}); }

TEST(WeightPack, HeaderChecksRefuseBeforeTheIndex) {
  struct Case {
    const char* what;
    void (*change)(std::vector<std::uint8_t>&);
    const char* error;
  };
  const Case cases[] = {
      {"nine bytes", [](auto& b) { b.resize(9); }, "pack of 9 bytes is shorter than its 10-byte header"},
      {"signature", [](auto& b) { b[0] = 'X'; }, "wrong format signature"},
      {"version 2", [](auto& b) { b[4] = 2; }, "unsupported pack version 2"},
      {"huge metadata length", [](auto& b) { b[9] = 0x7f; }, "metadata length"},
      {"metadata cut", [](auto& b) { b.resize(20); }, "shorter than its"},
      {"index not CBOR", [](auto& b) { b[10] = 0xff; }, "metadata: unsupported item"},
      {"data cut", [](auto& b) { b.pop_back(); }, "too short for its data section"},
  };
  for (const auto& c : cases) {
    auto bytes = small_pack();
    c.change(bytes);
    auto pack = WeightPack::open(bytes);
    ASSERT_FALSE(pack) << c.what;
    EXPECT_NE(pack.error().find(c.error), std::string::npos) << c.what << ": " << pack.error();
  }
  auto ok = small_pack();
  ok[4] = 0;  // version 0 is still read
  EXPECT_TRUE(WeightPack::open(ok));
}

TEST(WeightPack, MangledIndexBytesNeverCrash) {
  const auto original = small_pack();
  std::mt19937 rng(7);
  const std::uint32_t m = original[6] | (original[7] << 8);
  for (int round = 0; round < 2000; ++round) {
    auto bytes = original;
    const int flips = 1 + round % 4;
    for (int i = 0; i < flips; ++i) bytes[10 + rng() % m] = static_cast<std::uint8_t>(rng());
    auto pack = WeightPack::open(bytes);
    if (!pack) continue;
    std::vector<Param> p{{"w", {4}, {}}};
    (void)load_parameters(*pack, p);  // either fills or reports; values read only inside the pack
  }
}

}  // namespace
}  // namespace kx::hand_detection
