// The play-mode bindings: stored form, tolerant reading, page form, labels.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "common_qor/json/json.hpp"
#include "webxr_browser/models/webxr_play_mode_bindings.hpp"

namespace kx::webxr {
namespace {

json::Value parse(const char* text) { return *json::from_str<json::Value>(text); }

TEST(PlayModeBindings, DefaultsRoundTripInTheirOrder) {
  const WebxrPlayModeBindings d;
  const QString text = d.toJsonString();
  EXPECT_TRUE(text.startsWith(R"({"forwardKeys":["KeyW","ArrowUp"],"backwardKeys":["KeyS","ArrowDown"])")) << text.toStdString();
  EXPECT_TRUE(text.endsWith(R"("thumbstickPressMouseButtons":[],"thumbrestMouseButtons":[]})")) << text.toStdString();
  EXPECT_EQ(WebxrPlayModeBindings::fromJsonString(text), d);
  EXPECT_EQ(d.allKeyCodes().size(), 23);
}

TEST(PlayModeBindings, TolerantReading) {
  const auto b = WebxrPlayModeBindings::fromJson(parse(R"({
    "forwardKeys": [],
    "backwardKeys": "KeyS",
    "leftKeys": ["Digit1", 7, "KeyA"],
    "triggerMouseButtons": ["1", 5, "x"],
    "squeezeMouseButtons": [2.5],
    "aButtonMouseButtons": [3],
    "bButtonMouseButtons": [" 2 ", 0, true]
  })"));
  EXPECT_TRUE(b.forwardKeys.isEmpty());
  EXPECT_EQ(b.backwardKeys, WebxrPlayModeBindings::defaults().backwardKeys);
  EXPECT_EQ(b.leftKeys, (QStringList{"Digit1", "KeyA"}));
  EXPECT_EQ(b.triggerMouseButtons, (std::vector<int>{1}));
  EXPECT_TRUE(b.squeezeMouseButtons.empty());
  EXPECT_TRUE(b.aButtonMouseButtons.empty());
  EXPECT_EQ(b.bButtonMouseButtons, (std::vector<int>{2, 0}));
  EXPECT_EQ(b.rightKeys, WebxrPlayModeBindings::defaults().rightKeys);
  EXPECT_TRUE(b.allKeyCodes().contains("Digit1"));
  EXPECT_FALSE(WebxrPlayModeBindings::fromJsonString("[1]"));
  EXPECT_FALSE(WebxrPlayModeBindings::fromJsonString("{broken"));
}

TEST(PlayModeBindings, PageFormGroupsTheLists) {
  WebxrPlayModeBindings b;
  b.triggerKeys = {"KeyE"};
  const std::string page = json::to_string(b.toBridgeJson());
  EXPECT_EQ(page,
            R"({"playerRigMovement":{"forward":["KeyW","ArrowUp"],"backward":["KeyS","ArrowDown"],"left":["KeyA","ArrowLeft"],"right":["KeyD","ArrowRight"]},)"
            R"("thumbstickMovement":{"up":["KeyW","ArrowUp"],"down":["KeyS","ArrowDown"],"left":["KeyA","ArrowLeft"],"right":["KeyD","ArrowRight"],"modifier":["ShiftLeft","ShiftRight"]},)"
            R"("controllerTransform":{"position":{"x":"MouseMove","y":"MouseMove","z":"MouseWheel"}},)"
            R"("controllerRotation":{"rotation":{"x":"MouseMove","y":"MouseMove"},"modifier":["AltLeft","AltRight"]},)"
            R"("controllerVerticalMovement":{"up":["KeyQ"],"down":["KeyC"]},)"
            R"("cameraMovement":{"rotation":{"x":"MouseMove","y":"MouseMove"},"modifier":["ControlLeft","ControlRight"]},)"
            R"("buttons":{"trigger":{"keyboard":["KeyE"],"mouse":[0]},"squeeze":{"keyboard":[],"mouse":[2]},)"
            R"("a-button":{"keyboard":["KeyX"],"mouse":[]},"b-button":{"keyboard":["KeyZ"],"mouse":[]},)"
            R"("thumbstick":{"keyboard":["KeyT","Enter"],"mouse":[]},"thumbrest":{"keyboard":["KeyG","Tab"],"mouse":[]}}})");
}

TEST(PlayModeBindings, KeysAndLabels) {
  const std::pair<int, const char*> keys[] = {{Qt::Key_W, "KeyW"}, {Qt::Key_C, "KeyC"},     {Qt::Key_Space, "Space"},
                                              {Qt::Key_Return, "Enter"}, {Qt::Key_Up, "ArrowUp"}, {Qt::Key_Control, "ControlLeft"}};
  for (const auto& [key, code] : keys) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    EXPECT_EQ(WebxrDomKey::fromLogicalKey(e), QString(code));
  }
  QKeyEvent rightShift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, 0, 0xffe2, 0);
  EXPECT_EQ(WebxrDomKey::fromLogicalKey(rightShift), QString("ShiftRight"));
  QKeyEvent digit(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier);
  EXPECT_FALSE(WebxrDomKey::fromLogicalKey(digit));
  QKeyEvent b(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier);  // not one of the 27
  EXPECT_FALSE(WebxrDomKey::fromLogicalKey(b));

  EXPECT_EQ(WebxrDomKey::label("KeyW"), "W");
  EXPECT_EQ(WebxrDomKey::label("Digit1"), "Digit1");
  EXPECT_EQ(WebxrDomKey::label("ControlRight"), "Ctrl");
  EXPECT_EQ(WebxrDomKey::label("ArrowLeft"), "←");
  EXPECT_EQ(WebxrDomKey::listLabel({"KeyT", "Enter"}), "T, Enter");
  EXPECT_EQ(WebxrDomKey::listLabel({}), "—");
  EXPECT_EQ(WebxrMouseButton::label(2), "Right click");
  EXPECT_EQ(WebxrMouseButton::label(4), "Button 4");
  EXPECT_FALSE(WebxrMouseButton::isSupported(3));
  EXPECT_EQ(WebxrMouseButton::listLabel({0, 1}), "Left click, Middle click");
}

}  // namespace
}  // namespace kx::webxr
