#include <gtest/gtest.h>

#include "capture_targets/capture_target.hpp"

namespace kx::capture_targets {
namespace {

using common_qor::Resolution;

struct FrameSizeCase {
  Size native;
  Resolution resolution;
  Size expected;
};

TEST(OutputFrameSize, ClassWidthKeepsAspectAndEvenNumbers) {
  const FrameSizeCase cases[] = {
      {{3840, 2160}, Resolution::R1080p, {1920, 1080}},
      {{3840, 2160}, Resolution::Captured, {3840, 2160}},
      // The class height (1079) exceeds the native height: native wins.
      {{1366, 768}, Resolution::R1080p, {1366, 768}},
      // floor(1280 / 1.7786459) = 719, rounded down to even.
      {{1366, 768}, Resolution::R720p, {1280, 718}},
      {{1921, 1081}, Resolution::Captured, {1920, 1080}},
      {{1920, 1080}, Resolution::R480p, {640, 360}},
      {{1920, 1080}, Resolution::R4320p, {1920, 1080}},
      // Portrait: the class width is larger than the native width.
      {{1080, 1920}, Resolution::R1440p, {1080, 1920}},
      {{0, 0}, Resolution::R480p, {0, 0}},
      {{0, 0}, Resolution::R2160p, {0, 0}},
      {{0, 0}, Resolution::Captured, {0, 0}},
      {{1920, 0}, Resolution::R1080p, {1920, 0}},
  };
  for (const auto& c : cases) {
    const Area area{0, 0, static_cast<double>(c.native.width), static_cast<double>(c.native.height)};
    const Size got = output_frame_size(c.resolution, area);
    EXPECT_EQ(got, c.expected) << c.native.width << "x" << c.native.height << " class "
                               << static_cast<int>(c.resolution) << " gave " << got.width << "x" << got.height;
  }
}

TEST(OutputFrameSize, AreaBeyondU32IsSaturated) {
  const Size got = output_frame_size(Resolution::Captured, Area{0, 0, 1e12, -5});
  EXPECT_EQ(got, (Size{4294967294u, 0}));
}

TEST(TargetArea, WholeTargetWithoutCrop) {
  CaptureRequest request;
  EXPECT_EQ(target_area(request, Size{2560, 1440}), (Area{0, 0, 2560, 1440}));
}

TEST(TargetArea, CropIsFlooredThenMovedToTheNextEvenNumber) {
  CaptureRequest request;
  request.crop = Area{3.7, 4.2, 1919.5, 1081.0};
  EXPECT_EQ(target_area(request, Size{3840, 2160}), (Area{4, 4, 1920, 1082}));
  request.crop = Area{-3.0, -3.5, 0.0, 0.9};
  EXPECT_EQ(target_area(request, Size{3840, 2160}), (Area{-4, -4, 0, 0}));
}

TEST(OutputFrameSize, CropFeedsTheNativeSize) {
  CaptureRequest request;
  request.crop = Area{0, 0, 1365, 767};  // even-up: 1366 x 768
  request.output_resolution = Resolution::R720p;
  EXPECT_EQ(output_frame_size(request.output_resolution, target_area(request, Size{3840, 2160})), (Size{1280, 718}));
}

}  // namespace
}  // namespace kx::capture_targets
