#include <gtest/gtest.h>

#include "ar_drivers/config.hpp"
#include "ar_drivers/events.hpp"
#include "common_qor/json/json.hpp"
#include "common_qor/json_expect.hpp"

namespace kx::ar_driver_utils::events {
namespace {

using json::testing::expect_round_trip;
using json::testing::expect_error;

using json::ErrorKind;

TEST(EventsJson, EveryEventCommandAndFilterRoundTrips) {
  namespace fe = fusion_event;
  namespace fc = fusion_command;
  namespace ft = imu_filter_type;
  const FusionEvent events[] = {
      fe::CalibrationProgress{0.25f}, fe::CalibrationStarted{true}, fe::Calibrated{false},
      fe::GlassConnected{"Rokid Max"}, fe::GlassDisconnected{"Rokid Max"},
      fe::UpdateImu{{0.1f, -0.2f, 0.3f, 0.9f}, std::nullopt},
      fe::UpdateImu{{0, 0, 0, 1}, std::array<float, 3>{0.01f, 1.5f, -2}},
      fe::ZembraStatReport{false, "bind failed: 403"}, fe::Error{"GlassesError: no device"},
  };
  for (const auto& e : events) expect_round_trip(e);
  const FusionCommand commands[] = {
      fc::StartCalibration{}, fc::StopCalibration{}, fc::ResetCalibration{}, fc::Shutdown{}, fc::Recenter{},
      fc::ResetPose{}, fc::ResetPose{std::array<float, 7>{1, 2, 3, 0.5f, 0.5f, 0.5f, 0.5f}},
      fc::SetImuFilter{ft::Plain{}}, fc::SetImuFilter{ft::Madgwick{0.025}}, fc::SetImuFilter{ft::Mahony{0.5, 0.01}},
      fc::SetImuFilter{ft::FusionAhrs{0.5f, 2000, 10, 20}},
  };
  for (const auto& c : commands) expect_round_trip(c);
}

TEST(EventsJson, ReadsCommandForms) {
  namespace fc = fusion_command;
  namespace ft = imu_filter_type;
  struct Case {
    std::string_view text;
    FusionCommand expected;
  };
  const Case cases[] = {
      {"\"Recenter\"", fc::Recenter{}},
      {"{\"Recenter\":null}", fc::Recenter{}},
      {"{\"ResetPose\":null}", fc::ResetPose{}},
      {"{\"ResetPose\":[1,2,3,4,5,6,7]}", fc::ResetPose{std::array<float, 7>{1, 2, 3, 4, 5, 6, 7}}},
      {"{\"SetImuFilter\":\"Plain\"}", fc::SetImuFilter{ft::Plain{}}},
      {"{\"SetImuFilter\":{\"Plain\":null}}", fc::SetImuFilter{ft::Plain{}}},
      {"{\"SetImuFilter\":{\"Madgwick\":[0.1]}}", fc::SetImuFilter{ft::Madgwick{0.1}}},
      {"{\"SetImuFilter\":{\"Mahony\":{\"ki\":0,\"gain\":3,\"kp\":1}}}", fc::SetImuFilter{ft::Mahony{1, 0}}},
      {"{\"SetImuFilter\":{\"FusionAhrs\":[0.5,2000,10,2e1]}}", fc::SetImuFilter{ft::FusionAhrs{0.5f, 2000, 10, 20}}},
  };
  for (const auto& c : cases) {
    auto v = json::from_str<FusionCommand>(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().to_string();
    EXPECT_EQ(*v, c.expected) << c.text;
  }
}

TEST(EventsJson, RejectsBadCommands) {
  expect_error<FusionCommand>("{\"Recenter\":1}", ErrorKind::InvalidType);
  expect_error<FusionCommand>("{\"Recenter\":null,\"Shutdown\":null}", ErrorKind::ExpectedObjectEnd);
  expect_error<FusionCommand>("\"ResetPose\"", ErrorKind::InvalidType);
  expect_error<FusionCommand>("\"SetImuFilter\"", ErrorKind::InvalidType);
  expect_error<FusionCommand>("{\"ResetPose\":[1,2,3,4,5,6]}", ErrorKind::InvalidLength, "an array of length 7");
  expect_error<FusionCommand>("{\"ResetPose\":[1,2,3,4,5,6,7,8]}", ErrorKind::TrailingCharacters);
  expect_error<FusionCommand>("{\"ResetPose\":[1,2,3,4,5,6,7,]}", ErrorKind::TrailingComma);
  expect_error<FusionCommand>("{\"ResetPose\":[1,2,3,null,5,6,7]}", ErrorKind::InvalidType);
  expect_error<FusionCommand>("{\"ResetPose\":\"now\"}", ErrorKind::InvalidType);
  expect_error<FusionCommand>(
      "\"recenter\"", ErrorKind::UnknownVariant,
      "`StartCalibration`, `StopCalibration`, `ResetCalibration`, `Shutdown`, `Recenter`, `ResetPose`, `SetImuFilter`");
  expect_error<FusionCommand>("7", ErrorKind::InvalidType);
  expect_error<FusionCommand>("{\"SetImuFilter\":\"Madgwick\"}", ErrorKind::InvalidType);
  expect_error<FusionCommand>("{\"SetImuFilter\":{\"Madgwick\":{}}}", ErrorKind::MissingField, "beta");
  expect_error<FusionCommand>("{\"SetImuFilter\":{\"Madgwick\":[]}}", ErrorKind::InvalidLength,
                              "struct variant ImuFilterType::Madgwick with 1 element");
  expect_error<FusionCommand>("{\"SetImuFilter\":{\"Mahony\":[1]}}", ErrorKind::InvalidLength,
                              "struct variant ImuFilterType::Mahony with 2 elements");
  expect_error<FusionCommand>("{\"SetImuFilter\":{\"FusionAhrs\":[1,2,3]}}", ErrorKind::InvalidLength,
                              "struct variant ImuFilterType::FusionAhrs with 4 elements");
  expect_error<FusionCommand>("{\"SetImuFilter\":{\"Madgwick\":{\"beta\":null}}}", ErrorKind::InvalidType);
  expect_error<FusionCommand>("{\"SetImuFilter\":{\"Madgwick\":{\"beta\":1,\"beta\":2}}}", ErrorKind::DuplicateField);
  expect_error<ImuFilterType>("\"Kalman\"", ErrorKind::UnknownVariant,
                              "`Plain`, `Madgwick`, `Mahony`, `FusionAhrs`");
}

TEST(EventsJson, ImuFilterArgTriesJsonFirst) {
  namespace ft = imu_filter_type;
  EXPECT_EQ(parse_imu_filter_arg(" {\"Mahony\":{\"kp\":1,\"ki\":0.1}} "), ImuFilterType(ft::Mahony{1, 0.1}));
  EXPECT_EQ(parse_imu_filter_arg("{\"Mahony\":{\"kp\":1}}"), ImuFilterType(ft::Plain{}));
  EXPECT_EQ(parse_imu_filter_arg("\"Plain\""), ImuFilterType(ft::Plain{}));
  EXPECT_EQ(parse_imu_filter_arg("{\"Madgwick\":[0.5]} x"), ImuFilterType(ft::Plain{}));
}

}  // namespace
}  // namespace kx::ar_driver_utils::events

namespace kx::ar_drivers {
namespace {

using kx::ar_driver_utils::events::expect_error;
using kx::ar_driver_utils::events::expect_round_trip;

TEST(ConfigJson, DeviceTypes) {
  namespace dt = ar_device_type;
  for (const ArDeviceType& t : {ArDeviceType{dt::Virtual{}}, ArDeviceType{dt::Xreal{}}, ArDeviceType{dt::XrealOne{}},
                                ArDeviceType{dt::Rokid{}}, ArDeviceType{dt::Nreal{}}, ArDeviceType{dt::RayNeo{}},
                                ArDeviceType{dt::Zembra{}}, ArDeviceType{dt::Remote{"0.0.0.0:4242"}}})
    expect_round_trip(t);
  EXPECT_EQ(json::from_str<ArDeviceType>("{\"Remote\":\"127.0.0.1:4242\"}"),
            ArDeviceType(dt::Remote{"127.0.0.1:4242"}));
  EXPECT_EQ(json::from_str<ArDeviceType>("{\"Rokid\":null}"), ArDeviceType(dt::Rokid{}));
  EXPECT_EQ(json::to_string(ArDeviceType(dt::Remote{"h:1"})), "{\"Remote\":\"h:1\"}");
  expect_error<ArDeviceType>("\"Remote\"", json::ErrorKind::InvalidType);
  expect_error<ArDeviceType>("{\"Remote\":null}", json::ErrorKind::InvalidType);
  expect_error<ArDeviceType>("\"rokid\"", json::ErrorKind::UnknownVariant,
                             "`Virtual`, `Xreal`, `XrealOne`, `Rokid`, `Nreal`, `RayNeo`, `Zembra`, `Remote`");
}

TEST(ConfigJson, GlassesConfigArg) {
  expect_round_trip(GlassesConfig{ZembraConfig{true, false, "C:/zembra/glasses.dll", false}, true});
  expect_round_trip(GlassesConfig{});

  struct Case {
    std::optional<std::string_view> text;
    std::optional<GlassesConfig> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"{\"enable_camera_callback\":true}", GlassesConfig{std::nullopt, true}},
      {"{}", std::nullopt},
      {"{\"zembra\":{\"enable_6dof\":true,\"use_raw_imu_mode\":true,\"enable_stat\":false},"
       "\"enable_camera_callback\":false,\"unknown\":{}}",
       GlassesConfig{ZembraConfig{true, true, std::nullopt, false}, false}},
      {"{\"zembra\":{\"enable_6dof\":true,\"use_raw_imu_mode\":true},\"enable_camera_callback\":false}",
       std::nullopt},
      {"[[false,true,\"/opt/lib/libglasses.so\",true],true]",
       GlassesConfig{ZembraConfig{false, true, "/opt/lib/libglasses.so", true}, true}},
      {"[[false,true,true],true]", std::nullopt},
      {"[null]", std::nullopt},
      {"{\"enable_camera_callback\":null}", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_glasses_config_arg(c.text), c.expected) << c.text.value_or("<none>");
}

}  // namespace
}  // namespace kx::ar_drivers
