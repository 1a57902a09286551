#include <gtest/gtest.h>

#include <cmath>

#include "base/debug.hpp"
#include "ipc_messages/messages.hpp"

namespace kx::ipc {
namespace {

TEST(MessagesLogForm, ServerMessages) {
  GlassesSettingsUpdate fov_only;
  fov_only.camera_fov = 90.0f;
  EXPECT_EQ(kx::debug(ServerMessage{server_message::UpdateGlassesSettings{fov_only}}),
            "UpdateGlassesSettings(GlassesSettingsUpdate { camera_fov: Some(90.0), pause_3dof: None, "
            "glasses_sensitivity: None, yaw_sensitivity: None, pitch_sensitivity: None, roll_sensitivity: None })");
  EXPECT_EQ(kx::debug(ServerMessage{server_message::Ping{}}), "Ping");
  EXPECT_EQ(kx::debug(ServerMessage{server_message::CameraMoveInput{1, 0, -1}}), "CameraMoveInput(1.0, 0.0, -1.0)");
  EXPECT_EQ(kx::debug(ServerMessage{server_message::KeyboardInput{"KeyW", true}}), "KeyboardInput(\"KeyW\", true)");
  EXPECT_EQ(kx::debug(ServerMessage{server_message::HotKeyAction{common_qor::HotKeyAction::TogglePause3dof}}),
            "HotKeyAction(TogglePause3dof)");
  EXPECT_EQ(kx::debug(ServerMessage{server_message::GlassesCommand{ar_driver_utils::events::fusion_command::Recenter{}}}),
            "GlassesCommand(Recenter)");
  EXPECT_EQ(kx::debug(ServerMessage{server_message::HandData{{HandData{0.5f, {{1, 2, 3, 0.25f}}, 640, 480, true}}}}),
            "HandData([HandData { score: 0.5, landmarks: [HandLandmarkData { x: 1.0, y: 2.0, z: 3.0, "
            "visibility: 0.25 }], image_width: 640, image_height: 480, is_left_hand: true }])");
}

TEST(MessagesEquality, ClientMessagesCompareVariantAndPayload) {
  EXPECT_EQ(ClientMessage{client_message::Connected{}}, ClientMessage{client_message::Connected{}});
  EXPECT_NE(ClientMessage{client_message::Ping{}}, ClientMessage{client_message::Pong{}});
  EXPECT_EQ(ClientMessage(client_message::AddDisplay{1920, 1080}), ClientMessage(client_message::AddDisplay{1920, 1080}));
  EXPECT_NE(ClientMessage(client_message::AddDisplay{1920, 1080}), ClientMessage(client_message::AddDisplay{1080, 1920}));
  ClientMessage nan = client_message::AddDisplay{std::nanf(""), 1080};
  EXPECT_NE(nan, nan);

  GlassesSettingsState s{90, false, 1, 1, 1, 1};
  EXPECT_EQ(ClientMessage(client_message::GlassesSettingsChanged{s}),
            ClientMessage(client_message::GlassesSettingsChanged{s}));
  GlassesSettingsState t = s;
  t.roll_sensitivity = 2;
  EXPECT_NE(ClientMessage(client_message::GlassesSettingsChanged{s}),
            ClientMessage(client_message::GlassesSettingsChanged{t}));

  using ar_driver_utils::events::fusion_event::ZembraStatReport;
  EXPECT_EQ(ClientMessage(client_message::GlassesFusionEvent{ZembraStatReport{false, "bind failed"}}),
            ClientMessage(client_message::GlassesFusionEvent{ZembraStatReport{false, "bind failed"}}));
  EXPECT_NE(ClientMessage(client_message::GlassesFusionEvent{ZembraStatReport{false, "bind failed"}}),
            ClientMessage(client_message::GlassesFusionEvent{ZembraStatReport{false, std::nullopt}}));

  common_qor::RenderingWindow w;
  w.id = 3;
  common_qor::RenderingWindow w2 = w;
  w2.name = "other";
  EXPECT_EQ(ClientMessage(client_message::RemoveDisplay{w}), ClientMessage(client_message::RemoveDisplay{w}));
  EXPECT_NE(ClientMessage(client_message::RemoveDisplay{w}), ClientMessage(client_message::RemoveDisplay{w2}));
  EXPECT_NE(ClientMessage(client_message::RemoveDisplay{w}), ClientMessage(client_message::CopyDisplay{w}));
}

}  // namespace
}  // namespace kx::ipc
