#include <gtest/gtest.h>

#include "base/debug.hpp"
#include "data/app_settings.hpp"
#include "data/glass_state.hpp"
#include "data/hand_tracking_settings.hpp"
#include "data/immersive_scene.hpp"

namespace kx::tarvel::data {
namespace {

TEST(SettingsRecords, Defaults) {
  AppSettings app;
  EXPECT_EQ(app.menu_position, (std::array<float, 2>{50, 50}));
  EXPECT_EQ(app.camera_fov_angle, 25.0f);
  EXPECT_EQ(app.passthrough_camera_uid, std::nullopt);
  EXPECT_EQ(app.passthrough_camera_id, std::nullopt);
  EXPECT_EQ(app.passthrough_fov_angle, 90.0f);
  EXPECT_TRUE(app.passthrough_enabled);
  EXPECT_FALSE(app.show_system_info);
  EXPECT_TRUE(app.should_show_recenter_hint);
  EXPECT_TRUE(app.auto_sync_monitors);

  HandTrackingSettings hands;
  EXPECT_TRUE(hands.enabled);
  EXPECT_EQ(hands.detector_conf, 0.65);
  EXPECT_EQ(hands.min_landmark_score, 0.65);
  EXPECT_EQ(hands.brightness_scale, 1.0f);
  EXPECT_EQ(hands.brightness_bias, 0.0f);
  EXPECT_EQ(hands.max_detections, 2u);
  EXPECT_TRUE(hands.thumbs_up_recenter_enabled && hands.pinch_click_enabled && hands.victory_scroll_enabled &&
              hands.pointer_hover_enabled);
  EXPECT_EQ(hands.victory_scroll_sensitivity, 1.0f);
  hands.max_detections = 0;
  EXPECT_EQ(hands.effective_max_detections(), 1u);

  EXPECT_TRUE(ImmersiveScenePersistent{}.empty());
  EXPECT_EQ(first_asset_placement().scale, (std::array<float, 3>{10, 10, 10}));
  EXPECT_EQ(first_asset_placement().rotation, (std::array<float, 4>{0, 0, 0, 1}));
}

TEST(SettingsRecords, GlassStateDebugShowsAllTwentyFields) {
  GlassState s = GlassState::with_key("my_glasses_2");
  EXPECT_EQ(kx::debug(s),
            "GlassState { name: \"my_glasses_2\", pause_3dof: false, yaw_sensitivity: 1.0, invert_yaw: false, "
            "pitch_sensitivity: 1.0, invert_pitch: false, roll_sensitivity: 1.0, invert_roll: false, "
            "glasses_sensitivity: 1.0, six_dof_sensitivity: 5.0, pause_6dof: false, "
            "glasses_reference: [0.0, 0.0, 0.0, 1.0], position_reference: [0.0, 0.0, 0.0], "
            "last_scaled_position: None, reference_world_position: [0.0, 0.0, 0.0], "
            "camera_base_rotation: [0.0, 0.0, 0.0, 1.0], quat: [0.0, 0.0, 0.0, 1.0], is_calibrated: false, "
            "is_calibrating: false, calibration_progress: None }");
}

TEST(SettingsRecords, TypedCameraText) {
  EXPECT_EQ(passthrough_camera_uid_from_text("  usb  "), "usb");
  EXPECT_EQ(passthrough_camera_uid_from_text(" \t "), std::nullopt);
  EXPECT_EQ(passthrough_camera_uid_from_text("/dev/video2"), "/dev/video2");
}

}  // namespace
}  // namespace kx::tarvel::data
