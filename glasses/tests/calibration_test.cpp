#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "calibration/calibration_message_builder.hpp"
#include "calibration/calibration_parser.hpp"
#include "calibration_blobs.hpp"
#include "log.hpp"

namespace zembra::xr {
namespace {

using namespace testing;
using calibration::FlatbufferCalibrationParser;
using calibration::YamlCalibrationParser;

class CalibrationTest : public ::testing::Test {
 protected:
  void SetUp() override { set_log_level(0); }
  void TearDown() override { set_log_level(2); }
};

template <class T>
const T* table_at(CalibrationMessageBuilder& b, flatbuffers::Offset<T> offset) {
  return flatbuffers::GetTemporaryPointer(b.builder(), offset);
}

TEST_F(CalibrationTest, BuilderChecksSizesBeforeTouchingTheBuffer) {
  CalibrationMessageBuilder b;
  auto optical = optical_blob();
  EXPECT_TRUE(b.BuildOpticalParams(optical.data(), 199).IsNull());
  EXPECT_EQ(b.builder().GetSize(), 0u);
  const auto table = b.BuildOpticalParams(optical.data(), 200);
  ASSERT_FALSE(table.IsNull());
  EXPECT_EQ(table_at(b, table)->width(), 1920u);
  EXPECT_EQ(table_at(b, table)->height(), 1080u);
  EXPECT_EQ(table_at(b, table)->header()->version(), 3);

  const auto grid = distortion_blob(3, 2, 76);
  const auto left = b.BuildLeftDistortion(grid.data(), 76);
  ASSERT_FALSE(left.IsNull());
  EXPECT_EQ(table_at(b, left)->points()->size(), 12u);
  EXPECT_TRUE(b.BuildRightDistortion(grid.data(), 75).IsNull());
  const auto empty_grid = distortion_blob(0, 5, 28);
  EXPECT_EQ(table_at(b, b.BuildRightDistortion(empty_grid.data(), 28))->points()->size(), 0u);

  const auto no_groups = Blob(12).bytes();
  EXPECT_EQ(table_at(b, b.BuildGyroTempDrift(no_groups.data(), 12))->groups()->size(), 0u);
  EXPECT_TRUE(b.BuildImuCalibration(nullptr, 124).IsNull());
  EXPECT_TRUE(b.BuildMagCalibration(mag_blob().data(), 55).IsNull());
  EXPECT_TRUE(b.BuildCameraCalibration(camera_blob().data(), 135).IsNull());
}

std::vector<std::string> g_errors;
void collect_errors(int level, const char*, const char* message) {
  if (level == 1) g_errors.emplace_back(message);
}

TEST_F(CalibrationTest, GridsTooLargeForTheirBlobAreTooSmallWithoutWrapping) {
  struct Case {
    std::uint32_t gw, gh;
    std::uint32_t size;
    const char* logged;
  };
  // 8 x 2^31 x 2^31 is 2^65: in 64 bits it would wrap to 0 and pass the check.
  const Case cases[] = {
      {3, 2, 75, "CalibrationMessageBuilder: Left distortion data too small - expected 76, got 75"},
      {0x40000000, 4, 28, "CalibrationMessageBuilder: Left distortion data too small - expected 4294967295, got 28"},
      {0x80000000, 0x80000000, 28,
       "CalibrationMessageBuilder: Left distortion data too small - expected 4294967295, got 28"},
      {0xFFFFFFFF, 0xFFFFFFFF, 76,
       "CalibrationMessageBuilder: Left distortion data too small - expected 4294967295, got 76"},
  };
  set_log_level(1);
  set_log_hook(collect_errors);
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    g_errors.clear();
    CalibrationMessageBuilder b;
    const auto blob = distortion_blob(c.gw, c.gh, c.size);
    flatbuffers::Offset<fb::LeftDistortion> table;
    EXPECT_NO_THROW(table = b.BuildLeftDistortion(blob.data(), c.size)) << c.gw << "x" << c.gh;
    EXPECT_TRUE(table.IsNull()) << c.gw << "x" << c.gh;
    EXPECT_EQ(b.builder().GetSize(), 0u) << "builder untouched";
    EXPECT_EQ(g_errors, std::vector<std::string>{c.logged});
  }
  (void)::testing::internal::GetCapturedStderr();
  set_log_hook(nullptr);
}

TEST_F(CalibrationTest, ExtraBytesAndZeroFields) {
  CalibrationMessageBuilder a;
  CalibrationMessageBuilder b;
  const auto imu = imu_blob(130);
  const auto t1 = table_at(a, a.BuildImuCalibration(imu.data(), 124));
  const auto t2 = table_at(b, b.BuildImuCalibration(imu.data(), 130));
  EXPECT_EQ(t1->acc_bias()->z(), -3.0f);
  EXPECT_EQ(t2->acc_bias()->z(), -3.0f);
  EXPECT_EQ(t1->gyr_noise(), t2->gyr_noise());
  // A width of 0 is left out and reads back as 0.
  const auto camera = Blob(136).u32(12, 480).bytes();
  const auto* table = table_at(a, a.BuildCameraCalibration(camera.data(), 136));
  EXPECT_FALSE(reinterpret_cast<const flatbuffers::Table*>(table)->CheckField(fb::CameraCalibration::VT_WIDTH));
  EXPECT_EQ(table->width(), 0u);
  EXPECT_EQ(table->height(), 480u);
}

std::vector<std::uint8_t> message(bool with_imu, std::vector<float> right_boundary = {0, 1920, 0, 1080}) {
  CalibrationMessageBuilder b;
  auto blob = Blob(200).u32(8, 1920).u32(12, 1080).floats(16, {0.5f, 0.5f, 0.5f, 0.5f}).floats(32, {1, 2, 3});
  blob.floats(44, {1, 0, 0, 0}).floats(60, {4, 5, 6}).floats(80, {0, 1920, 0, 1080}).floats(120, {0, 1920, 0, 1080});
  const auto optical_bytes = blob.bytes();
  auto& fbb = b.builder();
  // Build the optical table by hand for any other right boundary.
  flatbuffers::Offset<fb::OpticalParams> optical;
  if (right_boundary == std::vector<float>{0, 1920, 0, 1080}) {
    optical = b.BuildOpticalParams(optical_bytes.data(), 200);
  } else {
    const fb::Quat4 q(0.5f, 0.5f, 0.5f, 0.5f);
    const fb::Vec3 t(1, 2, 3);
    const auto left_boundary = fbb.CreateVector(std::vector<float>{0, 1920, 0, 1080});
    const auto right = fbb.CreateVector(right_boundary);
    optical = fb::CreateOpticalParams(fbb, 0, 1920, 1080, &q, &t, 0, left_boundary, 0, &q, &t, 0, right);
  }
  flatbuffers::Offset<fb::ImuCalibration> imu;
  if (with_imu) {
    const auto imu_bytes = imu_blob();
    imu = b.BuildImuCalibration(imu_bytes.data(), 124);
  }
  fbb.Finish(fb::CreateCalibrationMessage(fbb, optical, 0, 0, 0, 0, imu, 0));
  return {fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize()};
}

TEST_F(CalibrationTest, FlatbufferParserComputesFrustumsAndCopiesPoses) {
  const auto bytes = message(true);
  CalibrationParams p{};
  ASSERT_TRUE(FlatbufferCalibrationParser().Parse(bytes.data(), static_cast<std::uint32_t>(bytes.size()), p));
  const std::array<float, 6> expected{0, 96, -54, 0, 0.05f, 100};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(p.frustum_left[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)]);
  EXPECT_EQ(p.frustum_right, p.frustum_left);
  EXPECT_EQ(p.T_left_imu, (std::array<float, 7>{0.5f, 0.5f, 0.5f, 0.5f, 1, 2, 3}));
  EXPECT_EQ(p.T_right_imu, (std::array<float, 7>{1, 0, 0, 0, 4, 5, 6}));
  EXPECT_EQ(p.acc_bias, (std::array<float, 3>{-1, -2, -3}));
  EXPECT_EQ(p.gyro_bias, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
}

TEST_F(CalibrationTest, FlatbufferParserLeavesMissingPiecesZero) {
  const auto bytes = message(false, {0, 1920, 0, 1080, 5});
  CalibrationParams p{};
  ASSERT_TRUE(FlatbufferCalibrationParser().Parse(bytes.data(), static_cast<std::uint32_t>(bytes.size()), p));
  EXPECT_EQ(p.frustum_right, (std::array<float, 6>{}));
  EXPECT_FLOAT_EQ(p.frustum_left[1], 96.0f);
  EXPECT_EQ(p.acc_bias, (std::array<float, 3>{}));
  EXPECT_FALSE(FlatbufferCalibrationParser().Parse(nullptr, 10, p));

  // A degenerate boundary would give a frustum of NaNs: it is left zero.
  const auto flat = message(false, {5, 5, 0, 0});
  CalibrationParams q{};
  ASSERT_TRUE(FlatbufferCalibrationParser().Parse(flat.data(), static_cast<std::uint32_t>(flat.size()), q));
  EXPECT_EQ(q.frustum_right, (std::array<float, 6>{}));
}

const char* kYaml = R"(
OptData:
  display:
    frustum_left: [-1, 1, -0.5, 0.5, 0.05, 100]
    frustum_right: [-1.1, 1.1, -0.6, 0.6, 0.05, 100]
    T_left_imu: [1, 0, 0, 0.03, 0, 1, 0, 0.01, 0, 0, 1, -0.02, 0, 0, 0, 1]
    T_right_imu: [-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
Imu.acc_bias: [0.1, 0.2, 0.3]
Imu.gyro_bias: [0.01, 0.02, 0.03]
)";

bool parse_yaml(const std::string& text, CalibrationParams& p) {
  return YamlCalibrationParser().Parse(reinterpret_cast<const std::uint8_t*>(text.data()),
                                       static_cast<std::uint32_t>(text.size()), p);
}

TEST_F(CalibrationTest, YamlParserReadsEveryGroup) {
  CalibrationParams p{};
  ASSERT_TRUE(parse_yaml(kYaml, p));
  EXPECT_EQ(p.frustum_left, (std::array<float, 6>{-1, 1, -0.5f, 0.5f, 0.05f, 100}));
  EXPECT_EQ(p.frustum_right[0], -1.1f);
  EXPECT_EQ(p.T_left_imu, (std::array<float, 7>{1, 0, 0, 0, 0.03f, 0.01f, -0.02f}));
  // 180 degrees about z: the largest-diagonal branch.
  EXPECT_NEAR(std::abs(p.T_right_imu[3]), 1.0f, 1e-6);
  EXPECT_NEAR(p.T_right_imu[0], 0.0f, 1e-6);
  EXPECT_EQ(p.acc_bias, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(p.gyro_bias, (std::array<float, 3>{0.01f, 0.02f, 0.03f}));
}

TEST_F(CalibrationTest, YamlParserFailsOnTheFirstBadItem) {
  const std::string good = kYaml;
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string cases[] = {
      replace("T_left_imu: [1, 0, 0, 0.03, ", "T_left_imu: ["),                     // 12 numbers
      replace("Imu.acc_bias: [0.1, 0.2, 0.3]", "Imu:\n  acc_bias: [0.1, 0.2, 0.3]"),  // nested map
      replace("frustum_left: [-1,", "frustum_left: [abc,"),                          // not a number
      replace("OptData:", "Other:"),
      "OptData: [unclosed",
  };
  for (const std::string& text : cases) {
    CalibrationParams p{};
    EXPECT_FALSE(parse_yaml(text, p)) << text;
  }
  CalibrationParams p{};
  EXPECT_FALSE(YamlCalibrationParser().Parse(nullptr, 5, p));
}

}  // namespace
}  // namespace zembra::xr
