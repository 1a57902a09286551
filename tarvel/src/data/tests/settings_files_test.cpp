#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common_qor/json/json.hpp"
#include "common_qor/storage_manager.hpp"
#include "data/settings_changes.hpp"

namespace kx::tarvel::data {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class SettingsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = fs::temp_directory_path() / ("kx_settings_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(config_);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    storage_ = config_ / "kelmo_xr" / "storage";
  }
  void TearDown() override { fs::remove_all(config_); }
  std::string file(std::string_view name) const { return read_file(storage_ / (std::string(name) + ".json")); }

  fs::path config_;
  fs::path storage_;
};

TEST_F(SettingsFilesTest, DefaultFiles) {
  auto app = storage_manager::create_persistent(std::string(kAppSettingsName), AppSettings{});
  EXPECT_EQ(app.get(), AppSettings{});
  EXPECT_EQ(file("app_settings"),
            "{\n"
            "  \"menu_position\": [\n"
            "    50.0,\n"
            "    50.0\n"
            "  ],\n"
            "  \"camera_fov_angle\": 25.0,\n"
            "  \"passthrough_camera_uid\": null,\n"
            "  \"passthrough_camera_id\": null,\n"
            "  \"passthrough_fov_angle\": 90.0,\n"
            "  \"passthrough_enabled\": true,\n"
            "  \"show_system_info\": false,\n"
            "  \"should_show_recenter_hint\": true,\n"
            "  \"auto_sync_monitors\": true\n"
            "}");

  auto hands = storage_manager::create_persistent(std::string(kHandTrackingSettingsName), HandTrackingSettings{});
  EXPECT_EQ(hands.get(), HandTrackingSettings{});
  EXPECT_EQ(file("hand_tracking_settings"),
            "{\n"
            "  \"enabled\": true,\n"
            "  \"detector_conf\": 0.65,\n"
            "  \"min_landmark_score\": 0.65,\n"
            "  \"brightness_scale\": 1.0,\n"
            "  \"brightness_bias\": 0.0,\n"
            "  \"max_detections\": 2,\n"
            "  \"thumbs_up_recenter_enabled\": true,\n"
            "  \"pinch_click_enabled\": true,\n"
            "  \"victory_scroll_enabled\": true,\n"
            "  \"victory_scroll_sensitivity\": 1.0,\n"
            "  \"pointer_hover_enabled\": true\n"
            "}");

  auto scene = storage_manager::create_persistent(std::string(kImmersiveSceneName), ImmersiveScenePersistent{});
  EXPECT_TRUE(scene.get().empty());
  EXPECT_EQ(file("immersive_scene"), "{}");

  // Glasses named "My Glasses 2" connect for the first time.
  std::string key = storage_manager::glasses_key("My Glasses 2");
  auto glasses = storage_manager::create_persistent(glass_state_name(key), GlassState::with_key(key));
  EXPECT_EQ(glasses.get(), GlassState::with_key("my_glasses_2"));
  EXPECT_EQ(file("glasses_state_my_glasses_2"),
            "{\n"
            "  \"name\": \"my_glasses_2\",\n"
            "  \"pause_3dof\": false,\n"
            "  \"yaw_sensitivity\": 1.0,\n"
            "  \"invert_yaw\": false,\n"
            "  \"pitch_sensitivity\": 1.0,\n"
            "  \"invert_pitch\": false,\n"
            "  \"roll_sensitivity\": 1.0,\n"
            "  \"invert_roll\": false,\n"
            "  \"glasses_sensitivity\": 1.0,\n"
            "  \"six_dof_sensitivity\": 5.0,\n"
            "  \"pause_6dof\": false\n"
            "}");
}

TEST_F(SettingsFilesTest, WhichKeysMayBeMissing) {
  auto app = json::from_str<AppSettings>(
      R"({"menu_position":[1,2],"camera_fov_angle":30,"show_system_info":true,)"
      R"("should_show_recenter_hint":false,"auto_sync_monitors":false})");
  ASSERT_TRUE(app) << app.error().to_string();
  EXPECT_EQ(app->passthrough_camera_uid, std::nullopt);
  EXPECT_EQ(app->passthrough_camera_id, std::nullopt);
  EXPECT_EQ(app->passthrough_fov_angle, 90.0f);
  EXPECT_TRUE(app->passthrough_enabled);

  auto no_info = json::from_str<AppSettings>(
      R"({"menu_position":[1,2],"camera_fov_angle":30,"should_show_recenter_hint":false,"auto_sync_monitors":false})");
  ASSERT_FALSE(no_info);
  EXPECT_NE(no_info.error().message.find("show_system_info"), std::string::npos);

  EXPECT_EQ(json::from_str<HandTrackingSettings>("{}").value(), HandTrackingSettings{});
  HandTrackingSettings off;
  off.enabled = false;
  EXPECT_EQ(json::from_str<HandTrackingSettings>("[false]").value(), off);
  EXPECT_FALSE(json::from_str<HandTrackingSettings>(R"({"max_detections":-1})"));
  EXPECT_FALSE(json::from_str<HandTrackingSettings>(R"({"detector_conf":null})"));

  const char* glass =
      R"({"name":"x","pause_3dof":true,"yaw_sensitivity":2,"invert_yaw":false,"pitch_sensitivity":1,)"
      R"("invert_pitch":false,"roll_sensitivity":1,"invert_roll":false,"glasses_sensitivity":1,)"
      R"("six_dof_sensitivity":5,"pause_6dof":false,"quat":[1,2,3,4]})";
  auto g = json::from_str<GlassState>(glass);
  ASSERT_TRUE(g) << g.error().to_string();
  EXPECT_TRUE(g->pause_3dof);
  EXPECT_EQ(g->quat, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(json::to_string(*g).find("quat"), std::string::npos);
  EXPECT_FALSE(json::from_str<GlassState>(std::string(glass).replace(std::string(glass).find(",\"pause_6dof\":false"),
                                                                      19, "")));
}

TEST_F(SettingsFilesTest, ChangesAreSavedAtOnce) {
  auto app = storage_manager::create_persistent(std::string(kAppSettingsName), AppSettings{});
  app.get_mut().passthrough_camera_id = 3;
  ASSERT_TRUE(set_passthrough_camera(app, "  usb  "));
  EXPECT_EQ(app.get().passthrough_camera_uid, "usb");
  EXPECT_EQ(app.get().passthrough_camera_id, std::nullopt);
  EXPECT_NE(file("app_settings").find("\"passthrough_camera_uid\": \"usb\""), std::string::npos);
  ASSERT_TRUE(set_passthrough_camera(app, "   "));
  EXPECT_EQ(app.get().passthrough_camera_uid, std::nullopt);

  app.get_mut().passthrough_camera_id = 4;
  EXPECT_TRUE(clear_legacy_passthrough_camera_id(app));
  EXPECT_FALSE(clear_legacy_passthrough_camera_id(app));
  EXPECT_NE(file("app_settings").find("\"passthrough_camera_id\": null"), std::string::npos);

  auto hands = storage_manager::create_persistent(std::string(kHandTrackingSettingsName), HandTrackingSettings{});
  hands.get_mut().enabled = hands.get_mut().pinch_click_enabled = hands.get_mut().pointer_hover_enabled = false;
  hands.get_mut().thumbs_up_recenter_enabled = hands.get_mut().victory_scroll_enabled = false;
  ASSERT_TRUE(reset_hand_tracking(hands));
  EXPECT_EQ(hands.get(), HandTrackingSettings{});

  auto scene = storage_manager::create_persistent(std::string(kImmersiveSceneName), ImmersiveScenePersistent{});
  ASSERT_TRUE(store_asset_placement(scene, "room", first_asset_placement()));
  common_qor::Transform moved;
  moved.translation = {1, 2, 3};
  ASSERT_TRUE(store_asset_placement(scene, "room", moved));
  EXPECT_EQ(scene.get().size(), 1u);
  auto reread = storage_manager::create_persistent(std::string(kImmersiveSceneName), ImmersiveScenePersistent{});
  EXPECT_EQ(reread.get().at("room"), moved);
}

TEST_F(SettingsFilesTest, BrokenGlassStateIsReplacedByTheDefault) {
  fs::create_directories(storage_);
  std::ofstream(storage_ / "glasses_state_air.json") << R"({"name":"air"})";
  ::testing::internal::CaptureStdout();
  auto glasses = storage_manager::create_persistent(glass_state_name("air"), GlassState::with_key("air"));
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Failed to load persistent data: missing field `pause_3dof`", 0), 0u) << out;
  EXPECT_NE(out.find("\nDeleted Persistent file: ()\n"), std::string::npos) << out;
  EXPECT_EQ(glasses.get(), GlassState::with_key("air"));
}

}  // namespace
}  // namespace kx::tarvel::data
