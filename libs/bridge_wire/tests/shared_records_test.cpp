#include "bridge/shared_records.hpp"

#include <gtest/gtest.h>

#include "common_qor/json/json.hpp"

namespace kx::bridge {
namespace {

TEST(SharedRecords, VariantsMatchByNameNotPosition) {
  auto zembra = convert<ar_drivers::ArDeviceType>(ArDeviceType(ar_device_type::Zembra{})).value();
  EXPECT_TRUE(std::holds_alternative<ar_drivers::ar_device_type::Zembra>(zembra));
  auto rayneo = convert<ArDeviceType>(ar_drivers::ArDeviceType(ar_drivers::ar_device_type::RayNeo{})).value();
  EXPECT_TRUE(std::holds_alternative<ar_device_type::RayNeo>(rayneo));
  auto remote = convert<ar_drivers::ArDeviceType>(ArDeviceType(ar_device_type::Remote{"0.0.0.0:4242"})).value();
  EXPECT_EQ(json::to_string(remote), R"({"Remote":"0.0.0.0:4242"})");
}

TEST(SharedRecords, MessagesCrossInBothDirections) {
  ServerMessage m = server_message::GlassesCommand{fusion_command::SetImuFilter{imu_filter_type::Mahony{0.5, 0.25}}};
  auto shared = convert<ipc::ServerMessage>(m).value();
  EXPECT_EQ(json::to_string(shared), R"({"GlassesCommand":{"SetImuFilter":{"Mahony":{"kp":0.5,"ki":0.25}}}})");
  EXPECT_EQ(json::to_string(convert<ipc::ServerMessage>(ServerMessage(server_message::KeyboardInput{"KeyW", true})).value()),
            R"({"KeyboardInput":["KeyW",true]})");

  ipc::ClientMessage from_renderer = ipc::client_message::GlassesFusionEvent{
      ar_driver_utils::events::fusion_event::UpdateImu{{0, 0, 0, 1}, std::nullopt}};
  auto app = convert<ClientMessage>(from_renderer).value();
  EXPECT_EQ(app, ClientMessage(client_message::GlassesFusionEvent{fusion_event::UpdateImu{{0, 0, 0, 1}, std::nullopt}}));
}

TEST(SharedRecords, FixedArraysTakeNoMoreThanTheyHold) {
  // An over-long position from the app side is cut to three values.
  FusionEvent ev = fusion_event::UpdateImu{{1, 2, 3, 4, 5}, {{1, 2, 3, 4}}};
  auto shared = convert<ar_driver_utils::events::FusionEvent>(ev).value();
  auto& imu = std::get<ar_driver_utils::events::fusion_event::UpdateImu>(shared);
  EXPECT_EQ(imu.orientation, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(*imu.position, (std::array<float, 3>{1, 2, 3}));
}

TEST(SharedRecords, RenderingWindowAndConfigs) {
  RenderingWindow w;
  w.id = 3;
  w.name = "DP-1";
  w.windowType = rendering_window_type::Display{0, 60, true};
  w.properties = {true, Resolution::captured, Fps::f120};
  auto shared = convert<common_qor::RenderingWindow>(w).value();
  EXPECT_EQ(shared.properties.capture_resolution, common_qor::Resolution::Captured);
  EXPECT_EQ(shared.properties.capture_fps, common_qor::Fps::F120);
  EXPECT_EQ(convert<RenderingWindow>(shared).value(), w);

  ImuConfig c{{true, 2, false, 5, "pitch"}, {}, {}};
  EXPECT_EQ(convert<ImuConfig>(convert<common_qor::ImuConfig>(c).value()).value(), c);
  // The renderer's own variants have no form on this side.
  EXPECT_FALSE(convert<ServerMessage>(ipc::ServerMessage(ipc::server_message::HandData{})));
}

}  // namespace
}  // namespace kx::bridge
