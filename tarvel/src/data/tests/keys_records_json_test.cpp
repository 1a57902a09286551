#include <gtest/gtest.h>

#include "common_qor/json/json.hpp"
#include "common_qor/json_expect.hpp"
#include "data/global_hotkeys.hpp"
#include "data/input_controller.hpp"

namespace kx::tarvel::data {
namespace {

using json::testing::expect_round_trip;
using json::testing::expect_error;

using json::ErrorKind;
namespace gmb = input_events::global_mouse_button;

constexpr std::string_view kController =
    R"({"key_bindings":{"Forward":["ControlLeft","KeyW"],"Recenter":["KeyR"]},"mouse_key_grab_to_move":"Middle",)"
    R"("mouse_key_grab_to_rotate":{"Other":4},"sensitivity":2,"rotation_sensitivity":0.5,"walk_speed":1,"run_speed":3})";

InputController expected_controller() {
  InputController c;
  c.key_bindings = {{InputAction::Forward, {KeyCode::ControlLeft, KeyCode::KeyW}},
                    {InputAction::Recenter, {KeyCode::KeyR}}};
  c.mouse_key_grab_to_move = input_events::window_mouse_button::Middle{};
  c.mouse_key_grab_to_rotate = input_events::window_mouse_button::Other{4};
  c.sensitivity = 2;
  c.rotation_sensitivity = 0.5f;
  c.walk_speed = 1;
  c.run_speed = 3;
  return c;
}

TEST(InputControllerJson, DefaultPrettyForm) {
  InputController c;
  const std::string text = json::to_string_pretty(c);
  const std::pair<InputAction, std::string_view> defaults[] = {
      {InputAction::Forward, "KeyW"},      {InputAction::Back, "KeyS"},          {InputAction::Left, "KeyA"},
      {InputAction::Right, "KeyD"},        {InputAction::Up, "KeyE"},            {InputAction::Down, "KeyQ"},
      {InputAction::Run, "ShiftLeft"},     {InputAction::Recenter, "KeyR"},      {InputAction::StartCalibration, "Space"},
      {InputAction::CurvatureIncrease, "KeyC"}, {InputAction::CurvatureDecrease, "KeyV"},
      {InputAction::SyncDisplaysPositions, "KeyP"},
  };
  for (const auto& [action, key] : defaults) {
    std::string member = "\n    \"" + std::string(kx::enum_name(action)) + "\": [\n      \"" + std::string(key) + "\"\n    ]";
    EXPECT_NE(text.find(member), std::string::npos) << member << "\n" << text;
  }
  EXPECT_TRUE(text.starts_with("{\n  \"key_bindings\": {")) << text;
  const std::string_view tail =
      "\n  },\n  \"mouse_key_grab_to_move\": \"Left\",\n  \"mouse_key_grab_to_rotate\": \"Right\",\n"
      "  \"sensitivity\": 1.0,\n  \"rotation_sensitivity\": 0.02,\n  \"walk_speed\": 5.0,\n  \"run_speed\": 15.0\n}";
  EXPECT_TRUE(text.ends_with(tail)) << text;
  expect_round_trip(c);
}

TEST(InputControllerJson, ReadForms) {
  EXPECT_EQ(json::from_str<InputController>(kController), expected_controller());
  // Members in another order, an unknown member and the array form read the same.
  EXPECT_EQ(json::from_str<InputController>(
                R"({"run_speed":3,"walk_speed":1,"rotation_sensitivity":0.5,"sensitivity":2,"theme":"dark",)"
                R"("mouse_key_grab_to_rotate":{"Other":4},"mouse_key_grab_to_move":"Middle",)"
                R"("key_bindings":{"Recenter":["KeyR"],"Forward":["KeyX"],"Forward":["ControlLeft","KeyW"]}})"),
            expected_controller());
  EXPECT_EQ(json::from_str<InputController>(
                R"([{"Forward":["ControlLeft","KeyW"],"Recenter":["KeyR"]},"Middle",{"Other":4},2,0.5,1,3])"),
            expected_controller());
  expect_round_trip(expected_controller());

  InputController none = expected_controller();
  none.key_bindings.clear();
  EXPECT_EQ(json::to_string(none).substr(0, 20), "{\"key_bindings\":{},\"");
  expect_round_trip(none);
}

TEST(InputControllerJson, RejectsBrokenFiles) {
  const std::string text(kController);
  auto without = [&](std::string_view member) {
    std::string t = text;
    t.erase(t.find(member), member.size());
    return t;
  };
  expect_error<InputController>(without("\"rotation_sensitivity\":0.5,"), ErrorKind::MissingField,
                                "rotation_sensitivity");
  expect_error<InputController>(without("\"sensitivity\":2,"), ErrorKind::MissingField, "`sensitivity`");
  expect_error<InputController>(R"([{},"Left","Right",1,1,1])", ErrorKind::InvalidLength,
                                "struct InputController with 7 elements");
  auto with = [&](std::string_view from, std::string_view to) {
    std::string t = text;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  expect_error<InputController>(with("\"Recenter\":", "\"Jump\":"), ErrorKind::UnknownVariant, "`Forward`");
  expect_error<InputController>(with("[\"KeyR\"]", "null"), ErrorKind::InvalidType);
  expect_error<InputController>(with("\"KeyR\"", "\"R\""), ErrorKind::UnknownVariant);
  expect_error<InputController>(with("{\"Other\":4}", "{\"Other\":65536}"), ErrorKind::InvalidValue);
  expect_error<InputController>(with("{\"Forward\"", "[{\"Forward\""), ErrorKind::InvalidType);
  expect_error<InputController>(with("\"walk_speed\":1", "\"walk_speed\":1,\"walk_speed\":2"),
                                ErrorKind::DuplicateField, "walk_speed");
}

TEST(GlobalHotKeysJson, DefaultAndForms) {
  GlobalHotKeys h;
  const std::string text = json::to_string(h);
  for (std::string_view part :
       {R"("BackToZiVivaz":["SuperLeft","KeyE"])", R"("BringAppToCurrentDisplay":null)", R"("Recenter":null)",
        R"("TogglePause3dof":null)", R"("BackToZiVivaz":"Middle")"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  expect_round_trip(h);

  GlobalHotKeys read;
  read.hotkeys = {{HotKeyAction::Recenter, std::nullopt},
                  {HotKeyAction::TogglePause3dof, std::vector<BindableKey>{KeyCode::ControlLeft, KeyCode::F9}}};
  read.mouse_shortcuts = {{HotKeyAction::BackToZiVivaz, GlobalMouseButton{gmb::Unknown{5}}}};
  EXPECT_EQ(json::from_str<GlobalHotKeys>(
                R"({"hotkeys":{"Recenter":null,"TogglePause3dof":["ControlLeft","F9"]},)"
                R"("mouse_shortcuts":{"BackToZiVivaz":{"Unknown":5}}})"),
            read);
  EXPECT_EQ(json::from_str<GlobalHotKeys>(
                R"([{"Recenter":null,"TogglePause3dof":["ControlLeft","F9"]},{"BackToZiVivaz":{"Unknown":5}}])"),
            read);
  expect_round_trip(read);

  expect_error<GlobalHotKeys>(R"({"mouse_shortcuts":{}})", ErrorKind::MissingField, "hotkeys");
  expect_error<GlobalHotKeys>(R"({"hotkeys":{}})", ErrorKind::MissingField, "mouse_shortcuts");
  expect_error<GlobalHotKeys>("[{}]", ErrorKind::InvalidLength, "struct GlobalHotKeys with 2 elements");
  expect_error<GlobalHotKeys>(R"({"hotkeys":{},"mouse_shortcuts":{"Recenter":"Unknown"}})", ErrorKind::InvalidType);
  expect_error<GlobalHotKeys>(R"({"hotkeys":{},"mouse_shortcuts":{"Recenter":{"Unknown":4294967296}}})",
                              ErrorKind::InvalidValue);
  expect_error<GlobalHotKeys>(R"({"hotkeys":{"Pause":null},"mouse_shortcuts":{}})", ErrorKind::UnknownVariant,
                              "`BackToZiVivaz`, `BringAppToCurrentDisplay`, `Recenter`, `TogglePause3dof`");
}

}  // namespace
}  // namespace kx::tarvel::data
