#include <gtest/gtest.h>

#include "ar_bridge/calibration.hpp"
#include "test_support.hpp"

using namespace kx::ar_bridge;
using kx::ar_bridge::testing::TempDir;

namespace {
const char* kDefaultFile =
    "{\n"
    "  \"gyro_bias\": [\n"
    "    0.0,\n"
    "    0.0,\n"
    "    0.0\n"
    "  ],\n"
    "  \"accel_bias\": [\n"
    "    0.0,\n"
    "    0.0,\n"
    "    0.0\n"
    "  ],\n"
    "  \"mag_bias\": [\n"
    "    0.0,\n"
    "    0.0,\n"
    "    0.0\n"
    "  ],\n"
    "  \"quat_bias\": [\n"
    "    0.0,\n"
    "    0.0,\n"
    "    0.0,\n"
    "    1.0\n"
    "  ]\n"
    "}";

tl::expected<CalibrationData, kx::persistent::JsonError> read(std::string_view text) {
  return kx::persistent::JsonCodec<CalibrationData>::read(text);
}
}  // namespace

TEST(CalibrationFile, DefaultFileTextAndRoundTrip) {
  TempDir dir;
  auto data = fusion_data::create_persistent(dir.str(), "calibration_data_ar_glasses");
  EXPECT_EQ(dir.read("calibration_data_ar_glasses.json"), kDefaultFile);
  EXPECT_FALSE(data.get().is_calibrated());

  const CalibrationData measured{{0.25f, -1e-7f, 3.0f}, {0.1f, 9.81f, 0.0f}, {1.0f, 2.0f, 3.0f},
                                 {0.0f, 0.5f, 0.0f, 0.8660254f}};
  ASSERT_TRUE(data.update([&](CalibrationData& d) { d = measured; }));
  auto again = fusion_data::create_persistent(dir.str(), "calibration_data_ar_glasses");
  EXPECT_EQ(again.get(), measured);
  EXPECT_NE(dir.read("calibration_data_ar_glasses.json").find("    -1e-7,\n"), std::string::npos);
}

TEST(CalibrationFile, AcceptedForms) {
  // Members in another order, an extra member, integers, and the array form.
  auto a = read(R"({"quat_bias":[0,0,0,1],"extra":{"x":[1,2]},"mag_bias":[1,2,3],"accel_bias":[0,0,0],"gyro_bias":[0.5,0,0]})");
  ASSERT_TRUE(a) << a.error().to_string();
  EXPECT_EQ(a->gyro_bias.x, 0.5f);
  EXPECT_EQ(a->mag_bias.z, 3.0f);
  auto b = read("[[1,2,3],[0,0,0],[0,0,0],[0,0,0,1]]");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->gyro_bias.y, 2.0f);
}

TEST(CalibrationFile, RejectedForms) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"gyro_bias":[0,0,0,0],"accel_bias":[0,0,0],"mag_bias":[0,0,0],"quat_bias":[0,0,0,1]})",
       "invalid length 3, expected a matrix array"},
      {R"({"gyro_bias":[0,0],"accel_bias":[0,0,0],"mag_bias":[0,0,0],"quat_bias":[0,0,0,1]})",
       "invalid length 2, expected a matrix array"},
      {R"({"gyro_bias":[0,0,0],"accel_bias":[0,0,0],"mag_bias":[0,0,0],"quat_bias":[0,0,0]})",
       "invalid length 3, expected a sequence of 4 f32 values"},
      {R"({"gyro_bias":[0,0,0],"accel_bias":[0,0,0],"mag_bias":[0,0,0],"quat_bias":[0,0,0,1,5]})",
       "trailing characters"},
      {R"({"gyro_bias":[null,0,0],"accel_bias":[0,0,0],"mag_bias":[0,0,0],"quat_bias":[0,0,0,1]})", "invalid type"},
      {R"({"gyro_bias":[0,0,0],"accel_bias":[0,0,0],"quat_bias":[0,0,0,1]})", "missing field `mag_bias`"},
      {R"({"gyro_bias":[0,0,0],"gyro_bias":[0,0,0],"accel_bias":[0,0,0],"mag_bias":[0,0,0],"quat_bias":[0,0,0,1]})",
       "duplicate field `gyro_bias`"},
      {"[[0,0,0],[0,0,0]]", "invalid length 2"},
      {"7", "invalid type"},
  };
  for (const auto& c : cases) {
    auto r = read(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
  }
}

TEST(CalibrationFile, UnreadableFileIsReplacedByTheDefaults) {
  TempDir dir;
  dir.write("calibration_data_x.json", R"({"gyro_bias":[null,0,0],"accel_bias":[1,0,0],"mag_bias":[0,0,0],"quat_bias":[0,0,0,1]})");
  auto data = fusion_data::create_persistent(dir.str(), "calibration_data_x");
  EXPECT_EQ(data.get(), CalibrationData{});
  EXPECT_EQ(dir.read("calibration_data_x.json"), kDefaultFile);
}

TEST(CalibrationFile, NamesAndCalibratedFlag) {
  EXPECT_EQ(calibration_name("AR Glasses"), "calibration_data_ar_glasses");
  EXPECT_EQ(calibration_name("AR Glasses_12AB"), "calibration_data_ar_glasses_12ab");
  EXPECT_EQ(calibration_name("Lens: A/B"), "calibration_data_lens__a_b");
  EXPECT_EQ(calibration_name("Glasses One_AB:12"), "calibration_data_glasses_one_ab_12");
  EXPECT_EQ(calibration_name(" \"*/:<>?\\|-.(Ä)"), "calibration_data___________-.(ä)");

  CalibrationData d;
  EXPECT_FALSE(d.is_calibrated());
  d.mag_bias = {1, 1, 1};
  EXPECT_FALSE(d.is_calibrated()) << "the magnetometer plays no part";
  d.accel_bias.y = NAN;
  EXPECT_TRUE(d.is_calibrated());
  d = {};
  d.quat_bias.w = 0.9f;
  EXPECT_TRUE(d.is_calibrated());
}
