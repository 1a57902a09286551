#include <gtest/gtest.h>

#include "ar_drivers/config.hpp"
#include "ar_drivers/events.hpp"
#include "base/debug.hpp"

namespace kx::ar_driver_utils::events {
namespace {

TEST(ImuFilterArg, BuiltInNames) {
  using namespace imu_filter_type;
  struct Case {
    std::optional<std::string_view> value;
    ImuFilterType expected;
  };
  const Case cases[] = {
      {std::nullopt, Plain{}},
      {"plain", Plain{}},
      {"madgwick", Madgwick{0.025}},
      {"mahony", Mahony{0.5, 0.0}},
      {"fusion-ahrs", FusionAhrs{0.5f, 0.0f, 10.0f, 20.0f}},
      {"Madgwick", Plain{}},
      {" madgwick", Plain{}},
      {"\"Madgwick\"", Plain{}},
      {"", Plain{}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_imu_filter_arg(c.value), c.expected) << c.value.value_or("<none>");
}

TEST(EventsDebugForm, CommandsAndEvents) {
  EXPECT_EQ(kx::debug(FusionCommand{fusion_command::ResetPose{}}), "ResetPose(None)");
  EXPECT_EQ(kx::debug(FusionCommand{fusion_command::ResetPose{std::array<float, 7>{1, 2, 3, 1, 0, 0, 0}}}),
            "ResetPose(Some([1.0, 2.0, 3.0, 1.0, 0.0, 0.0, 0.0]))");
  EXPECT_EQ(kx::debug(FusionCommand{fusion_command::SetImuFilter{imu_filter_type::Madgwick{0.025}}}),
            "SetImuFilter(Madgwick { beta: 0.025 })");
  EXPECT_EQ(kx::debug(FusionCommand{fusion_command::Shutdown{}}), "Shutdown");
  EXPECT_EQ(kx::debug(FusionEvent{fusion_event::UpdateImu{}}), "UpdateImu([0.0, 0.0, 0.0, 1.0], None)");
  EXPECT_EQ(kx::debug(FusionEvent{fusion_event::ZembraStatReport{true, std::nullopt}}),
            "ZembraStatReport(true, None)");
  EXPECT_EQ(kx::debug(FusionEvent{fusion_event::GlassDisconnected{"XREAL Air"}}), "GlassDisconnected(\"XREAL Air\")");
}

TEST(EventsEquality, FloatsCompareNumerically) {
  FusionEvent a = fusion_event::UpdateImu{{0, 0, 0, 1}, std::array<float, 3>{0.0f, 1, 2}};
  FusionEvent b = fusion_event::UpdateImu{{-0.0f, 0, 0, 1}, std::array<float, 3>{-0.0f, 1, 2}};
  EXPECT_EQ(a, b);
  FusionEvent c = fusion_event::UpdateImu{{0, 0, 0, 1}, std::nullopt};
  EXPECT_NE(a, c);
  FusionEvent nan = fusion_event::CalibrationProgress{std::nanf("")};
  EXPECT_NE(nan, nan);
}

TEST(ConfigRecords, DefaultsAndDebugForm) {
  ar_drivers::ZembraConfig zembra;
  EXPECT_FALSE(zembra.enable_6dof);
  EXPECT_FALSE(zembra.use_raw_imu_mode);
  EXPECT_EQ(zembra.sdk_path, std::nullopt);
  EXPECT_TRUE(zembra.enable_stat);
  EXPECT_EQ(kx::debug(ar_drivers::GlassesConfig{}), "GlassesConfig { zembra: None, enable_camera_callback: false }");
  EXPECT_EQ(kx::debug(ar_drivers::ArDeviceType{ar_drivers::ar_device_type::XrealOne{}}), "XrealOne");
}

}  // namespace
}  // namespace kx::ar_driver_utils::events
