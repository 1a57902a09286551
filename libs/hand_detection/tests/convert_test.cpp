// The converter's value conversions, on values worked out by hand.

#include <gtest/gtest.h>

#include <cmath>

#include "layout.hpp"

namespace kx::hand_detection::convert {
namespace {

TEST(Convert, HalfPrecisionValues) {
  EXPECT_EQ(half_to_float(0x3c00), 1.0f);
  EXPECT_EQ(half_to_float(0xc000), -2.0f);
  EXPECT_EQ(half_to_float(0x3555), 0.333251953125f);
  EXPECT_EQ(half_to_float(0x7bff), 65504.0f);        // largest normal
  EXPECT_EQ(half_to_float(0x0001), std::ldexp(1.0f, -24));  // smallest subnormal
  EXPECT_EQ(half_to_float(0x0400), std::ldexp(1.0f, -14));  // smallest normal
  EXPECT_EQ(half_to_float(0x8000), -0.0f);
  EXPECT_TRUE(std::signbit(half_to_float(0x8000)));
  EXPECT_EQ(half_to_float(0x7c00), INFINITY);
  EXPECT_TRUE(std::isnan(half_to_float(0x7e00)));
}

TEST(Convert, ConvolutionFilterTakesInputChannelsBeforeRowsAndColumns) {
  // [out 2, k 2, k 2, in 3]: value = 1000·o + 100·y + 10·x + c.
  std::vector<float> ohwi;
  for (int o = 0; o < 2; ++o)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        for (int c = 0; c < 3; ++c) ohwi.push_back(static_cast<float>(1000 * o + 100 * y + 10 * x + c));
  const auto oihw = conv_from_ohwi(ohwi, 2, 2, 3);
  // [out, in, y, x]: element (1, 2, 0, 1) sits at ((1·3 + 2)·2 + 0)·2 + 1 = 21.
  EXPECT_EQ(oihw[21], 1012.0f);
  EXPECT_EQ(oihw[0], 0.0f);
  EXPECT_EQ(oihw[1], 10.0f);   // (0, 0, 0, 1)
  EXPECT_EQ(oihw[4], 1.0f);    // (0, 1, 0, 0)
  EXPECT_EQ(oihw[23], 1112.0f);
}

TEST(Convert, DepthwiseFilterTakesChannelsFirst) {
  // [1, k 3, k 3, channels 2]: value = 10·(3y + x) + c.
  std::vector<float> hwc;
  for (int p = 0; p < 9; ++p)
    for (int c = 0; c < 2; ++c) hwc.push_back(static_cast<float>(10 * p + c));
  const auto chw = depthwise_from_1hwc(hwc, 3, 2);
  EXPECT_EQ(chw[0], 0.0f);
  EXPECT_EQ(chw[5], 50.0f);   // channel 0, y 1, x 2
  EXPECT_EQ(chw[9], 1.0f);    // channel 1, y 0, x 0
  EXPECT_EQ(chw[17], 81.0f);  // channel 1, y 2, x 2
}

TEST(Convert, FullyConnectedWeightsBecomeInputMajor) {
  // [n 2, in 3] → [in 3, n 2].
  const auto t = transpose({1, 2, 3, 4, 5, 6}, 2, 3);
  EXPECT_EQ(t, (std::vector<float>{1, 4, 2, 5, 3, 6}));
}

}  // namespace
}  // namespace kx::hand_detection::convert
