#include "bridge/app_enums.hpp"
#include "bridge/records.hpp"

#include <cmath>
#include <limits>
#include <unordered_set>

#include <gtest/gtest.h>

namespace kx::bridge {
namespace {

RenderingWindow sample_window() {
  RenderingWindow w;
  w.id = 7;
  w.name = "HDMI-1";
  w.friendlyName = "Glasses ✓";
  w.x = -1920;
  w.y = 0;
  w.width = 1920;
  w.height = 1080;
  w.scaleFactor = 1.25;
  w.windowType = rendering_window_type::Display{90.0f, 59.94f, true};
  w.properties = {true, Resolution::r1440P, Fps::f90};
  return w;
}

template <class T>
void expect_round_trip(const T& v) {
  auto bytes = encode_to_vector(v);
  auto back = decode_from<T>(bytes);
  ASSERT_TRUE(back.has_value()) << to_string(back.error());
  EXPECT_EQ(*back, v) << to_text(v);
  EXPECT_EQ(encode_to_vector(*back), bytes);
}

TEST(Records, EveryRecordRoundTrips) {
  RenderingWindow picked = sample_window();
  picked.windowType = rendering_window_type::PickedTarget{true};
  expect_round_trip(sample_window());
  expect_round_trip(picked);
  expect_round_trip(ArDevice{"id-1", "Air 2", "XREAL", 0x3318, 0x0424, ar_device_type::Xreal{}});
  expect_round_trip(ArDevice{"remote", "Remote Device", "Remote", 0, 0, ar_device_type::Remote{"0.0.0.0:4242"}});
  expect_round_trip(UsbDevice{1, 2, "p", "m", "s", {{0, "imu"}, {3, "mcu"}}});
  expect_round_trip(Target{5, "Window", std::pair{800u, 600u}, std::nullopt, true});
  expect_round_trip(VigemXboxGamepadState{0xffff, 1, 2, 3, -4, 5, -6});
  expect_round_trip(VirtualDisplayConfig{1920, 1080, 110, false, 60, "Virtual Desktop 1"});
  expect_round_trip(GlassesSettingsState{25, true, 1, 2, 3, 4});
  expect_round_trip(GlassesSettingsUpdate{30.0f, std::nullopt, 1.5f, std::nullopt, std::nullopt, 0.5f});
  expect_round_trip(GlassesConfig{ZembraConfig{true, false, "/opt/libglasses.so", true}, false});
  expect_round_trip(CliArgs{sample_window(), ArDeviceType(ar_device_type::Zembra{}), std::pair{2, 3},
                            {sample_window(), picked}, "Desk", {{"a", "/a.glb"}}, true});
  expect_round_trip(ImmersiveAsset{"room", "/x/room.glb"});
  expect_round_trip(ImuConfig{{true, 1.5f, false, 10.0f, "yaw"}, {false, 1, true, -5, std::nullopt}, {}});
  expect_round_trip(ImuFilterType(imu_filter_type::Mahony{0.5, 0.01}));
  for (const ServerMessage& m : {ServerMessage(server_message::MoveMouseToZiVivaz{}),
                                 ServerMessage(server_message::Activate{sample_window()}),
                                 ServerMessage(server_message::Deactivate{picked}),
                                 ServerMessage(server_message::ShowPopup{"hi"}),
                                 ServerMessage(server_message::GlassesCommand{
                                     fusion_command::SetImuFilter{imu_filter_type::FusionAhrs{0.5f, 2000, 10, 10}}}),
                                 ServerMessage(server_message::UpdateGlassesSettings{{}}),
                                 ServerMessage(server_message::SyncGlassesSettings{})})
    expect_round_trip(m);
  for (const ClientMessage& m :
       {ClientMessage(client_message::Disconnected{}), ClientMessage(client_message::RemoveDisplay{picked}),
        ClientMessage(client_message::CopyDisplay{sample_window()}),
        ClientMessage(client_message::GlassesFusionEvent{fusion_event::UpdateImu{{0, 0, 0, 1}, {{1, 2, 3}}}}),
        ClientMessage(client_message::GlassesFusionEvent{fusion_event::ZembraStatReport{true, "ok"}}),
        ClientMessage(client_message::GlassesSettingsChanged{{25, false, 1, 1, 1, 1}})})
    expect_round_trip(m);
}

TEST(Records, TextForms) {
  EXPECT_EQ(to_text(ClientMessage(client_message::Ping{})), "ClientMessage.ping()");
  EXPECT_EQ(to_text(ClientMessage(client_message::AddDisplay{1920, 1080})),
            "ClientMessage.addDisplay(field0: 1920.0, field1: 1080.0)");
  EXPECT_EQ(to_text(ImuFilterType(imu_filter_type::Mahony{0.5, 0.25})), "ImuFilterType.mahony(kp: 0.5, ki: 0.25)");
  EXPECT_EQ(to_text(RenderingWindowType(rendering_window_type::PickedTarget{true})),
            "RenderingWindowType.pickedTarget(isWindow: true)");
  EXPECT_EQ(to_text(ArDeviceType(ar_device_type::Zembra{})), "ArDeviceType.zembra()");
  EXPECT_EQ(to_text(FusionEvent(fusion_event::ZembraStatReport{false, std::nullopt})),
            "FusionEvent.zembraStatReport(field0: false, field1: null)");
  EXPECT_EQ(to_text(ClientMessage(client_message::GlassesFusionEvent{fusion_event::GlassConnected{"XREAL Air"}})),
            "ClientMessage.glassesFusionEvent(field0: FusionEvent.glassConnected(field0: XREAL Air))");
  EXPECT_EQ(to_text(FusionEvent(fusion_event::UpdateImu{{0, 0, 0, 1}, std::nullopt})),
            "FusionEvent.updateImu(field0: [0.0, 0.0, 0.0, 1.0], field1: null)");
  EXPECT_EQ(to_text(FusionEvent(fusion_event::CalibrationProgress{0.1f})),
            "FusionEvent.calibrationProgress(field0: 0.10000000149011612)");
  EXPECT_EQ(to_text(ClientMessage(client_message::GlassesSettingsChanged{})),
            "ClientMessage.glassesSettingsChanged(field0: Instance of 'GlassesSettingsState')");
  EXPECT_EQ(to_text(Fps::f60), "Fps.f60");
  EXPECT_EQ(to_text(HotKeyAction::recenter), "HotKeyAction.recenter");
  EXPECT_EQ(to_text(Resolution::r480P), "Resolution.r480P");
  EXPECT_EQ(to_text(GpuBackendPreference::Auto), "GpuBackendPreference.auto");
  EXPECT_EQ(to_text(HotKeyAction::togglePause3Dof), "HotKeyAction.togglePause3Dof");
  EXPECT_EQ(to_text(UpdateStatus{UpdateStatusType::error, "offline"}), "UpdateStatus(type: UpdateStatusType.error, message: offline)");
  EXPECT_EQ(to_text(SupportedGpuBackends{true, false}), "SupportedGpuBackends(vulkan: true, dx12: false)");
}

TEST(Records, NumberTextForm) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},       {-0.0, "-0.0"},     {0.5, "0.5"},        {1e-7, "1e-7"},        {1.5e-7, "1.5e-7"},
      {1e-6, "0.000001"}, {1e21, "1e+21"},    {1e20, "100000000000000000000.0"},          {123.456, "123.456"},
      {std::nan(""), "NaN"}, {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (auto [v, text] : cases) EXPECT_EQ(number_text(v), text);
}

TEST(Records, EqualityAndHash) {
  ArDevice a{"id", "n", "b", 1, 2, ar_device_type::Rokid{}};
  ArDevice b = decode_from<ArDevice>(encode_to_vector(a)).value();
  EXPECT_EQ(a, b);
  EXPECT_EQ(hash_value(a), hash_value(b));
  std::unordered_set<ArDevice, Hash> set{a, b};
  EXPECT_EQ(set.size(), 1u);

  // Union variants: NaN with the same bits is equal; plain records never.
  float nan = std::numeric_limits<float>::quiet_NaN();
  ClientMessage m1 = client_message::AddDisplay{nan, nan};
  ClientMessage m2 = client_message::AddDisplay{nan, nan};
  EXPECT_EQ(m1, m2);
  EXPECT_EQ(hash_value(m1), hash_value(m2));
  GlassesSettingsState s{nan, false, 1, 1, 1, 1};
  EXPECT_NE(s, s);

  // An absent position equals only an absent one.
  FusionEvent with = fusion_event::UpdateImu{{0, 0, 0, 1}, {{0, 0, 0}}};
  FusionEvent without = fusion_event::UpdateImu{{0, 0, 0, 1}, std::nullopt};
  EXPECT_NE(with, without);
  EXPECT_EQ(ClientMessage(client_message::Ping{}), ClientMessage(client_message::Ping{}));
  EXPECT_NE(ClientMessage(client_message::Ping{}), ClientMessage(client_message::Pong{}));
  EXPECT_EQ(hash_value(ClientMessage(client_message::Ping{})), hash_value(ClientMessage(client_message::Ping{})));
}

}  // namespace
}  // namespace kx::bridge
