#include <gtest/gtest.h>

#include "common_qor/json_expect.hpp"

#include <cmath>

#include "ipc_messages/messages.hpp"

namespace kx::ipc {
namespace {

using json::testing::expect_round_trip;

using json::ErrorKind;
namespace ev = ar_driver_utils::events;

common_qor::RenderingWindow window() {
  return {.id = 42,
          .name = "Notepad",
          .friendly_name = "Notepad",
          .x = -100,
          .y = 20,
          .width = 3840,
          .height = 2160,
          .scale_factor = 1.0,
          .window_type = common_qor::rendering_window_type::PickedTarget{true},
          .properties = {true, common_qor::Resolution::Captured, common_qor::Fps::F120}};
}

TEST(MessagesJson, EveryServerMessageRoundTrips) {
  using namespace server_message;
  GlassesSettingsUpdate some;
  some.pause_3dof = true;
  some.yaw_sensitivity = 0.5f;
  const ServerMessage all[] = {
      Ping{},
      Pong{},
      Exit{},
      MoveMouseToZiVivaz{},
      Activate{window()},
      Deactivate{window()},
      ShowPopup{"Glasses \"connected\"\n"},
      StartCalibration{},
      GlassesCommand{ev::fusion_command::SetImuFilter{ev::imu_filter_type::FusionAhrs{0.5f, 2000, 10, 20}}},
      GlassesCommand{ev::fusion_command::ResetPose{std::array<float, 7>{0, 0, 0, 1, 0, 0, 0}}},
      ReloadImuConfig{},
      server_message::HotKeyAction{common_qor::HotKeyAction::BringAppToCurrentDisplay},
      server_message::HandData{{::kx::ipc::HandData{0.9f, {{0.1f, 0.2f, -0.3f, 1}}, 224, 224, false}}},
      CameraMoveInput{-1, 0, 1},
      ZoomOutCamera{},
      SyncDisplayPositions{},
      UpdateGlassesSettings{some},
      SyncGlassesSettings{},
      KeyboardInput{"Digit0", false},
  };
  for (const auto& m : all) expect_round_trip(m);
}

TEST(MessagesJson, EveryClientMessageRoundTrips) {
  using namespace client_message;
  const ClientMessage all[] = {
      Ping{},
      Pong{},
      Connected{},
      Disconnected{},
      AddDisplay{1920, 1080},
      RemoveAllDisplays{},
      RemoveDisplay{window()},
      CopyDisplay{window()},
      BringAppToCurrentDisplay{},
      CalibrationStarted{},
      CalibrationComplete{},
      GlassesFusionEvent{ev::fusion_event::UpdateImu{{0.1f, 0.2f, 0.3f, 0.9f}, std::array<float, 3>{1, 2, 3}}},
      GlassesFusionEvent{ev::fusion_event::Error{"ReadError: device gone"}},
      GlassesSettingsChanged{{90, true, 1, 0.5f, 0.25f, 2}},
  };
  for (const auto& m : all) expect_round_trip(m);
}

TEST(MessagesJson, ReadsServerMessageForms) {
  using namespace server_message;
  struct Case {
    std::string_view text;
    ServerMessage expected;
  };
  GlassesSettingsUpdate empty;
  const Case cases[] = {
      {"\"Ping\"", Ping{}},
      {"{\"Ping\":null}", Ping{}},
      {" \t\"Exit\"  \r\n", Exit{}},
      {"{\"CameraMoveInput\":[1,-1,0]}", CameraMoveInput{1, -1, 0}},
      {"{\"KeyboardInput\":[\"KeyW\",true]}", KeyboardInput{"KeyW", true}},
      {"{\"UpdateGlassesSettings\":{}}", UpdateGlassesSettings{empty}},
      {"{\"UpdateGlassesSettings\":{\"camera_fov\":null,\"extra\":[1,{}]}}", UpdateGlassesSettings{empty}},
      {"{\"UpdateGlassesSettings\":[null,false,null,null,null,2]}",
       UpdateGlassesSettings{{std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, 2.0f}}},
      {"{\"HandData\":[]}", server_message::HandData{}},
      {"{\"HandData\":[[0.5,[[1,2,3,4]],640,480,true]]}",
       server_message::HandData{{::kx::ipc::HandData{0.5f, {{1, 2, 3, 4}}, 640, 480, true}}}},
      {"{\"HotKeyAction\":\"Recenter\"}", server_message::HotKeyAction{common_qor::HotKeyAction::Recenter}},
      {"{\"GlassesCommand\":\"StartCalibration\"}", GlassesCommand{ev::fusion_command::StartCalibration{}}},
      {"{\"ShowPopup\":\"caf\\u00e9\"}", ShowPopup{"caf\xc3\xa9"}},
  };
  for (const auto& c : cases) {
    auto m = read_server_message(c.text);
    ASSERT_TRUE(m) << c.text << ": " << m.error().to_string();
    EXPECT_EQ(*m, c.expected) << c.text;
  }
}

TEST(MessagesJson, RejectsBadServerMessages) {
  struct Case {
    std::string_view text;
    ErrorKind kind;
    std::string_view message_part;
  };
  const Case cases[] = {
      {"{\"Ping\":1}", ErrorKind::InvalidType, ""},
      {"{\"Ping\":null,\"Pong\":null}", ErrorKind::ExpectedObjectEnd, ""},
      {"{}", ErrorKind::ExpectedValue, ""},
      {"\"Activate\"", ErrorKind::InvalidType, ""},
      {"\"CameraMoveInput\"", ErrorKind::InvalidType, ""},
      {"\"ping\"", ErrorKind::UnknownVariant,
       "`Ping`, `Pong`, `Exit`, `MoveMouseToZiVivaz`, `Activate`, `Deactivate`, `ShowPopup`, `StartCalibration`, "
       "`GlassesCommand`, `ReloadImuConfig`, `HotKeyAction`, `HandData`, `CameraMoveInput`, `ZoomOutCamera`, "
       "`SyncDisplayPositions`, `UpdateGlassesSettings`, `SyncGlassesSettings`, `KeyboardInput`"},
      {"{\"CameraMoveInput\":[1,2]}", ErrorKind::InvalidLength,
       "tuple variant ServerMessage::CameraMoveInput with 3 elements"},
      {"{\"CameraMoveInput\":[1,2,3,4]}", ErrorKind::TrailingCharacters, ""},
      {"{\"KeyboardInput\":[\"KeyW\"]}", ErrorKind::InvalidLength,
       "tuple variant ServerMessage::KeyboardInput with 2 elements"},
      {"{\"KeyboardInput\":[true,\"KeyW\"]}", ErrorKind::InvalidType, ""},
      {"{\"UpdateGlassesSettings\":[]}", ErrorKind::InvalidLength, "struct GlassesSettingsUpdate with 6 elements"},
      {"{\"UpdateGlassesSettings\":{\"pause_3dof\":true,\"pause_3dof\":false}}", ErrorKind::DuplicateField, ""},
      {"{\"HandData\":[{\"score\":1,\"landmarks\":[],\"image_width\":1,\"image_height\":1}]}",
       ErrorKind::MissingField, "is_left_hand"},
      {"{\"HandData\":[{\"score\":1,\"landmarks\":[{\"x\":1,\"y\":1,\"z\":1}],\"image_width\":1,\"image_height\":1,"
       "\"is_left_hand\":true}]}",
       ErrorKind::MissingField, "visibility"},
      {"{\"HotKeyAction\":\"recenter\"}", ErrorKind::UnknownVariant, ""},
      {"\"Ping\"\"Pong\"", ErrorKind::TrailingCharacters, ""},
      {"\"Ping\"\n\"Pong\"", ErrorKind::TrailingCharacters, ""},
      {"", ErrorKind::EofWhileParsingValue, ""},
      {"\xEF\xBB\xBF\"Ping\"", ErrorKind::ExpectedValue, ""},
  };
  for (const auto& c : cases) {
    auto m = read_server_message(c.text);
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error().kind, c.kind) << c.text << ": " << m.error().to_string();
    EXPECT_NE(m.error().message.find(c.message_part), std::string::npos) << m.error().message;
  }
}

TEST(MessagesJson, WritesClientMessages) {
  using namespace client_message;
  namespace fe = ev::fusion_event;
  struct Case {
    ClientMessage message;
    std::string_view text;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {Connected{}, "\"Connected\""},
      {AddDisplay{1920, 1080}, "{\"AddDisplay\":[1920.0,1080.0]}"},
      {GlassesSettingsChanged{{nan, false, 1, 1, 1, 0.5f}},
       "{\"GlassesSettingsChanged\":{\"camera_fov\":null,\"pause_3dof\":false,\"glasses_sensitivity\":1.0,"
       "\"yaw_sensitivity\":1.0,\"pitch_sensitivity\":1.0,\"roll_sensitivity\":0.5}}"},
      {GlassesFusionEvent{fe::ZembraStatReport{true, std::nullopt}},
       "{\"GlassesFusionEvent\":{\"ZembraStatReport\":[true,null]}}"},
      {GlassesFusionEvent{fe::UpdateImu{}}, "{\"GlassesFusionEvent\":{\"UpdateImu\":[[0.0,0.0,0.0,1.0],null]}}"},
      {GlassesFusionEvent{fe::UpdateImu{{nan, 0, 0, 1}, std::array<float, 3>{0.5f, -1, 2}}},
       "{\"GlassesFusionEvent\":{\"UpdateImu\":[[null,0.0,0.0,1.0],[0.5,-1.0,2.0]]}}"},
      {GlassesFusionEvent{fe::CalibrationProgress{1}}, "{\"GlassesFusionEvent\":{\"CalibrationProgress\":1.0}}"},
      {GlassesFusionEvent{fe::Calibrated{false}}, "{\"GlassesFusionEvent\":{\"Calibrated\":false}}"},
      {GlassesFusionEvent{fe::GlassConnected{"XREAL Air 2"}},
       "{\"GlassesFusionEvent\":{\"GlassConnected\":\"XREAL Air 2\"}}"},
      {RemoveDisplay{window()},
       "{\"RemoveDisplay\":{\"id\":42,\"name\":\"Notepad\",\"friendly_name\":\"Notepad\",\"x\":-100,\"y\":20,"
       "\"width\":3840,\"height\":2160,\"scale_factor\":1.0,\"window_type\":{\"PickedTarget\":{\"is_window\":true}},"
       "\"properties\":{\"enabled\":true,\"capture_resolution\":\"Captured\",\"capture_fps\":\"F120\"}}}"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    write_client_message(out, c.message);
    EXPECT_EQ(out, "x" + std::string(c.text));
  }
}

}  // namespace
}  // namespace kx::ipc
