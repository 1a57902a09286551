// Frame conversion to BGR, format by format.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <vector>

#include "camera_capture/convert.hpp"
#include "camera_capture/core.hpp"

namespace {

using namespace kx::camera_capture;
using Bytes = std::vector<std::uint8_t>;

std::array<std::uint8_t, 3> pixel(const Mat& m, int x, int y) {
  const auto row = m.row(y);
  return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

Bytes jpeg(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  Bytes bgr;
  for (int n = 0; n < width * height; ++n) bgr.insert(bgr.end(), {b, g, r});
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(handle, bgr.data(), width, width * 3, height, TJPF_BGR, &out, &size, TJSAMP_444, 95, 0), 0);
  Bytes bytes(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

TEST(Bt601, CornersAndGreys) {
  struct Case {
    int y, u, v;
    std::array<std::uint8_t, 3> bgr;
  };
  // Worked out by hand from the fixed-point formula.
  const Case cases[] = {
      {16, 128, 128, {0, 0, 0}},       {235, 128, 128, {255, 255, 255}}, {0, 128, 128, {0, 0, 0}},
      {255, 255, 255, {255, 125, 255}}, {0, 0, 0, {0, 135, 0}},          {255, 0, 255, {20, 225, 255}},
      {0, 255, 0, {237, 36, 0}},        {16, 128, 127, {0, 1, 0}},       {16, 128, 129, {0, 0, 2}},
      {126, 128, 128, {128, 128, 128}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(yuv_to_bgr(c.y, c.u, c.v), c.bgr) << c.y << " " << c.u << " " << c.v;
  }
}

TEST(Convert, YuyvPairToBlackAndWhite) {
  FrameConverter converter;
  Mat image;
  ASSERT_TRUE(converter.convert(kYUYV.code, Bytes{16, 128, 235, 128}, 2, 1, image));
  EXPECT_EQ(image.rows, 1);
  EXPECT_EQ(image.cols, 2);
  EXPECT_EQ(image.channels, 3);
  EXPECT_EQ(image.step, 6u);
  EXPECT_EQ(image.data, (Bytes{0, 0, 0, 255, 255, 255}));
}

TEST(Convert, Nv12UsesOneChromaPairPerTwoByTwoBlock) {
  // 2 x 3: rows of Y, then ⌈3/2⌉ = 2 rows of U, V pairs.
  const Bytes frame = {16, 235,  //
                       235, 16,  //
                       81, 81,   //
                       128, 128, //
                       90, 240};
  FrameConverter converter;
  Mat image;
  ASSERT_TRUE(converter.convert(kNV12.code, frame, 2, 3, image));
  EXPECT_EQ(pixel(image, 0, 0), (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(pixel(image, 1, 0), (std::array<std::uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(pixel(image, 0, 1), (std::array<std::uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(pixel(image, 1, 1), (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(pixel(image, 0, 2), yuv_to_bgr(81, 90, 240));  // the third row uses the second pair row
  EXPECT_EQ(pixel(image, 0, 2), (std::array<std::uint8_t, 3>{0, 0, 255}));

  // One byte short of w·(h + ⌈h/2⌉): nothing converted, still a success.
  Mat fresh;
  ASSERT_TRUE(converter.convert(kNV12.code, Bytes(frame.begin(), frame.end() - 1), 2, 3, fresh));
  EXPECT_EQ(fresh.data, Bytes(18, 0));
  ASSERT_TRUE(converter.convert(kNV12.code, Bytes(frame.begin(), frame.end() - 1), 2, 3, image));
  EXPECT_EQ(pixel(image, 1, 0), (std::array<std::uint8_t, 3>{255, 255, 255}));  // the previous frame's

  // An odd width reads no byte beyond the frame.
  Mat odd;
  ASSERT_TRUE(converter.convert(kNV12.code, Bytes{235, 235, 235, 128, 128, 128}, 3, 1, odd));
  EXPECT_EQ(odd.data, Bytes(9, 255));
}

TEST(Convert, PackedRgbFormats) {
  FrameConverter converter;
  Mat image;
  ASSERT_TRUE(converter.convert(kBGRA.code, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, image));
  EXPECT_EQ(image.data, (Bytes{1, 2, 3, 5, 6, 7}));
  // "RGBA" and "RGB3" are red first: converted, not left stale.
  ASSERT_TRUE(converter.convert(kRGBA.code, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1, image));
  EXPECT_EQ(image.data, (Bytes{3, 2, 1, 7, 6, 5}));
  ASSERT_TRUE(converter.convert(kRGB3.code, Bytes{1, 2, 3, 4, 5, 6}, 2, 1, image));
  EXPECT_EQ(image.data, (Bytes{3, 2, 1, 6, 5, 4}));
  // Any other code: copied when it holds exactly 3·w·h bytes.
  ASSERT_TRUE(converter.convert(kBGR3.code, Bytes{9, 8, 7, 6, 5, 4}, 2, 1, image));
  EXPECT_EQ(image.data, (Bytes{9, 8, 7, 6, 5, 4}));
  ASSERT_TRUE(converter.convert(0, Bytes{1, 1, 1, 1, 1, 1, 1}, 2, 1, image));
  EXPECT_EQ(image.data, (Bytes{9, 8, 7, 6, 5, 4}));
  ASSERT_TRUE(converter.convert(kBGRA.code, Bytes{1, 2, 3}, 2, 1, image));  // too short
  EXPECT_EQ(image.data, (Bytes{9, 8, 7, 6, 5, 4}));
}

TEST(Convert, BufferIsReusedForTheSameSizeOnly) {
  FrameConverter converter;
  Mat image;
  ASSERT_TRUE(converter.convert(kBGRA.code, Bytes(4 * 6, 50), 3, 2, image));
  const std::uint8_t* buffer = image.data.data();
  ASSERT_TRUE(converter.convert(kBGRA.code, Bytes(4 * 6, 60), 3, 2, image));
  EXPECT_EQ(image.data.data(), buffer);
  EXPECT_EQ(image.data, Bytes(18, 60));
  ASSERT_TRUE(converter.convert(kBGRA.code, Bytes(3, 0), 2, 2, image));  // new size, too short
  EXPECT_EQ(image.data, Bytes(12, 0));
  EXPECT_EQ(image.rows, 2);
  EXPECT_EQ(image.cols, 2);
}

TEST(Convert, Mjpeg) {
  FrameConverter converter;
  Mat image;
  ASSERT_TRUE(converter.convert(kMJPG.code, jpeg(16, 8, 200, 100, 50), 16, 8, image));
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{15, 7}, std::pair{8, 4}}) {
    const auto p = pixel(image, x, y);
    EXPECT_NEAR(p[0], 200, 3);
    EXPECT_NEAR(p[1], 100, 3);
    EXPECT_NEAR(p[2], 50, 3);
  }

  // A JPEG larger than the frame says fills the frame only; a smaller one
  // its corner.
  Mat small;
  ASSERT_TRUE(converter.convert(kMJPG.code, jpeg(32, 16, 10, 20, 250), 8, 4, small));
  EXPECT_EQ(small.data.size(), 8u * 4 * 3);
  EXPECT_NEAR(pixel(small, 7, 3)[2], 250, 3);
  Mat large;
  ASSERT_TRUE(converter.convert(kMJPG.code, jpeg(8, 8, 10, 20, 250), 16, 16, large));
  EXPECT_NEAR(pixel(large, 7, 7)[2], 250, 3);
  EXPECT_EQ(pixel(large, 8, 8), (std::array<std::uint8_t, 3>{0, 0, 0}));

  // Not a JPEG: an error, the image keeps its new size.
  Mat bad;
  auto r = converter.convert(kMJPG.code, Bytes{0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9}, 4, 2, bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to decode MJPEG");
  EXPECT_EQ(bad.rows, 2);
  EXPECT_EQ(bad.cols, 4);
  EXPECT_FALSE(converter.convert(kMJPG.code, Bytes{}, 4, 2, bad));
}

}  // namespace
