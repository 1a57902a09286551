// The "Passthrough" and "Hand Tracking" sections: switches that grey out
// what depends on them, sliders stored at once (thresholds at 32-bit
// precision), and the reset that leaves passthrough alone.
#include "controller_ui/hand_tracking_section.hpp"

#include <gtest/gtest.h>

#include "controller_ui/tests/panel_fixture.hpp"

namespace tarvel::controller_ui {
namespace {

using namespace panel_testing;
using kx::tarvel::data::AppSettings;
using kx::tarvel::data::HandTrackingSettings;

const std::string kHand = "Hand Tracking/";
const std::string kGestures = kHand + "Gestures/";
const std::string kDetector = kHand + "Detector/";
const std::string kPassthrough = "Passthrough/";

class HandTrackingSectionTest : public ::testing::Test {
 protected:
  void start() {
    PanelOptions o;
    o.passthrough_mode = true;
    o.hand_tracking = true;
    o.list_cameras = [] { return std::vector<CameraListEntry>{{"USB Camera", 0, true}}; };
    p.emplace(o);
    p->expand();
    p->click("Passthrough");
    p->click("Hand Tracking");
    p->click(kHand + "Gestures");
    p->click(kHand + "Detector");
    (void)saves.saves_of("hand_tracking_settings");
    (void)saves.saves_of("app_settings");
  }
  const HandTrackingSettings& hand() { return p->w().resource<HandTrackingValue>().get(); }
  const AppSettings& app() { return p->w().resource<AppSettingsValue>().get(); }
  bool disabled(const std::string& path) { return p->item(path).disabled; }

  StoreDir store;
  std::optional<Panel> p;
  SaveLog saves;
};

TEST_F(HandTrackingSectionTest, ClearingPassthroughGreysTheCameraChoiceAndKeepsTheCamera) {
  start();
  p->type_into(kPassthrough + "##passthrough_camera", "2");
  const auto chosen = app().passthrough_camera_uid;
  ASSERT_TRUE(chosen.has_value());
  (void)saves.saves_of("app_settings");

  p->click(kPassthrough + "Enable passthrough");
  EXPECT_FALSE(app().passthrough_enabled);
  EXPECT_EQ(saves.saves_of("app_settings"), 1);
  EXPECT_NE(store.read("app_settings").find("\"passthrough_enabled\": false"), std::string::npos);
  for (const char* w : {"Refresh cameras", "Camera", "##passthrough_camera", "Passthrough FOV"}) {
    EXPECT_TRUE(disabled(kPassthrough + w)) << w;
  }
  EXPECT_FALSE(disabled(kPassthrough + "Enable passthrough"));
  EXPECT_EQ(app().passthrough_camera_uid, chosen);

  p->click(kPassthrough + "Enable passthrough");
  EXPECT_TRUE(app().passthrough_enabled);
  EXPECT_FALSE(disabled(kPassthrough + "Camera"));
  EXPECT_EQ(app().passthrough_camera_uid, chosen);
}

TEST_F(HandTrackingSectionTest, ClearingHandTrackingGreysGesturesAndDetectorButNotTheReset) {
  start();
  p->click(kHand + "Enable hand tracking");
  EXPECT_FALSE(hand().enabled);
  EXPECT_EQ(saves.saves_of("hand_tracking_settings"), 1);
  EXPECT_TRUE(disabled(kHand + "Gestures"));
  EXPECT_TRUE(disabled(kHand + "Detector"));
  EXPECT_TRUE(disabled(kGestures + "Pinch \u2192 click / focus"));
  EXPECT_TRUE(disabled(kDetector + "Max hands"));
  EXPECT_FALSE(disabled(kHand + "Reset hand tracking"));

  // Greyed controls do not react.
  p->click(kGestures + "Pinch \u2192 click / focus");
  EXPECT_TRUE(hand().pinch_click_enabled);
  EXPECT_EQ(saves.saves_of("hand_tracking_settings"), 0);
}

TEST_F(HandTrackingSectionTest, ResetRestoresEveryDefaultOnceAndLeavesPassthroughAlone) {
  store.write("hand_tracking_settings",
              R"({"enabled":false,"detector_conf":0.2,"min_landmark_score":0.3,"brightness_scale":2.5,)"
              R"("brightness_bias":12.0,"max_detections":0,"thumbs_up_recenter_enabled":false,)"
              R"("pinch_click_enabled":false,"victory_scroll_enabled":false,"victory_scroll_sensitivity":2.0,)"
              R"("pointer_hover_enabled":false})");
  store.write("app_settings",
              R"({"menu_position":[50.0,50.0],"camera_fov_angle":25.0,"passthrough_camera_uid":"3",)"
              R"("passthrough_camera_id":null,"passthrough_fov_angle":90.0,"passthrough_enabled":false,)"
              R"("show_system_info":false,"should_show_recenter_hint":true,"auto_sync_monitors":true})");
  start();
  ASSERT_FALSE(hand().enabled);
  p->click(kHand + "Reset hand tracking");
  EXPECT_EQ(hand(), HandTrackingSettings{});
  EXPECT_EQ(saves.saves_of("hand_tracking_settings"), 1);
  EXPECT_FALSE(disabled(kHand + "Gestures")) << "the reset turns hand tracking back on";
  EXPECT_FALSE(app().passthrough_enabled);
  EXPECT_EQ(app().passthrough_camera_uid, "3");
  EXPECT_EQ(saves.saves_of("app_settings"), 0);
}

TEST_F(HandTrackingSectionTest, EachGestureSwitchStoresItsOwnField) {
  start();
  const std::pair<const char*, bool HandTrackingSettings::*> switches[] = {
      {"Thumbs up \u2192 recenter", &HandTrackingSettings::thumbs_up_recenter_enabled},
      {"Pinch \u2192 click / focus", &HandTrackingSettings::pinch_click_enabled},
      {"Point \u2192 cursor hover", &HandTrackingSettings::pointer_hover_enabled},
      {"Victory sign \u2192 scroll", &HandTrackingSettings::victory_scroll_enabled},
  };
  for (const auto& [label, field] : switches) {
    SCOPED_TRACE(label);
    HandTrackingSettings expected = hand();
    expected.*field = false;
    p->click(kGestures + label);
    EXPECT_EQ(hand(), expected);
    EXPECT_EQ(saves.saves_of("hand_tracking_settings"), 1);
  }
}

TEST_F(HandTrackingSectionTest, ScrollSensitivityGreysWithItsGestureAndKeepsItsValue) {
  start();
  p->set_slider(kGestures + "Scroll sensitivity", 1.0f);
  EXPECT_EQ(hand().victory_scroll_sensitivity, 3.0f);
  p->click(kGestures + "Victory sign \u2192 scroll");
  EXPECT_TRUE(disabled(kGestures + "Scroll sensitivity")) << "greyed in the frame of the change";
  p->set_slider(kGestures + "Scroll sensitivity", 0.0f);
  EXPECT_EQ(hand().victory_scroll_sensitivity, 3.0f);
  p->click(kGestures + "Victory sign \u2192 scroll");
  EXPECT_FALSE(disabled(kGestures + "Scroll sensitivity"));
  EXPECT_EQ(hand().victory_scroll_sensitivity, 3.0f);
}

TEST_F(HandTrackingSectionTest, DetectorSlidersStoreTheirRangeEndsAndMaxHandsNeverZero) {
  start();
  struct Case {
    const char* slider;
    float at;
    HandTrackingSettings expected;
  };
  auto with = [](auto change) {
    HandTrackingSettings s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"Detector confidence", 1.0f, with([](auto& s) { s.detector_conf = static_cast<double>(0.95f); })},
      {"Landmark score", 0.0f, with([](auto& s) { s.min_landmark_score = static_cast<double>(0.1f); })},
      {"Brightness scale", 1.0f, with([](auto& s) { s.brightness_scale = 3.0f; })},
      {"Brightness bias", 1.0f, with([](auto& s) { s.brightness_bias = 60.0f; })},
      {"Max hands", 1.0f, with([](auto& s) { s.max_detections = 4; })},
      {"Max hands", 0.0f, with([](auto& s) { s.max_detections = 1; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slider) + " at " + std::to_string(c.at));
    p->click(kHand + "Reset hand tracking");
    (void)saves.saves_of("hand_tracking_settings");
    p->set_slider(kDetector + c.slider, c.at);
    EXPECT_EQ(hand(), c.expected);
    EXPECT_EQ(saves.saves_of("hand_tracking_settings"), 1);
  }
}

TEST_F(HandTrackingSectionTest, AThresholdTypedIsStoredAtThirtyTwoBitPrecision) {
  start();
  p->type_into_slider(kDetector + "Detector confidence", "0.7");
  EXPECT_EQ(hand().detector_conf, 0.699999988079071);
  EXPECT_NE(store.read("hand_tracking_settings").find("0.699999988079071"), std::string::npos)
      << store.read("hand_tracking_settings");
}

}  // namespace
}  // namespace tarvel::controller_ui
