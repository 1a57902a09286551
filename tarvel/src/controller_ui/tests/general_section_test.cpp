// The camera choice and the "Advanced" section.
#include "controller_ui/general_section.hpp"

#include <gtest/gtest.h>

#include "controller_ui/tests/panel_fixture.hpp"

namespace tarvel::controller_ui {
namespace {

using namespace panel_testing;
using kx::tarvel::data::AppSettings;
using plugins::diagnostic_manager::DiagnosticsOverlayRecord;

constexpr std::string_view kPassthrough = "Passthrough/";
constexpr std::string_view kAdvanced = "Advanced/";

std::string at(std::string_view section, std::string_view widget) { return std::string(section) + std::string(widget); }

// A renderer started with passthrough, over a scripted camera list.
PanelOptions passthrough_panel(std::shared_ptr<std::vector<CameraListEntry>> cameras, std::shared_ptr<int> listings) {
  PanelOptions o;
  o.passthrough_mode = true;
  o.list_cameras = [cameras, listings] {
    ++*listings;
    return *cameras;
  };
  return o;
}

class CameraGroupTest : public ::testing::Test {
 protected:
  void start(std::string_view app_settings_json = {}) {
    if (!app_settings_json.empty()) store.write("app_settings", app_settings_json);
    p.emplace(passthrough_panel(cameras, listings));
    p->expand();
    p->click("Passthrough");
  }
  const AppSettings& settings() { return p->w().resource<AppSettingsValue>().get(); }
  void choose(std::string_view entry) {
    p->click(at(kPassthrough, "Camera"));
    p->click(at(kPassthrough, "Camera/") + std::string(entry));
  }

  StoreDir store;
  std::shared_ptr<std::vector<CameraListEntry>> cameras = std::make_shared<std::vector<CameraListEntry>>();
  std::shared_ptr<int> listings = std::make_shared<int>(0);
  std::optional<Panel> p;
  SaveLog saves;
};

constexpr std::string_view kLegacyId =
    R"({"menu_position":[50.0,50.0],"camera_fov_angle":25.0,"passthrough_camera_uid":null,)"
    R"("passthrough_camera_id":3,"show_system_info":false,"should_show_recenter_hint":true,"auto_sync_monitors":true})";

TEST_F(CameraGroupTest, PickingACameraStoresItsIndexAndClearsTheLegacyId) {
  *cameras = {{"Integrated Webcam", 1, false}, {"USB Camera", 0, true}};
  start(kLegacyId);
  EXPECT_EQ(p->item(at(kPassthrough, "Camera")).text, "usb");
  choose("Auto (prefer USB/external)");
  EXPECT_EQ(saves.saves_of("app_settings"), 0) << "usb was the choice already";
  EXPECT_EQ(settings().passthrough_camera_id, 3u);

  p->click(at(kPassthrough, "Camera"));
  EXPECT_TRUE(p->shows(at(kPassthrough, "Camera/[1] Integrated Webcam")));
  p->click(at(kPassthrough, "Camera/[0] USB Camera (external)"));
  EXPECT_EQ(settings().passthrough_camera_uid, "0");
  EXPECT_EQ(settings().passthrough_camera_id, std::nullopt);
  EXPECT_EQ(saves.saves_of("app_settings"), 1);
  EXPECT_EQ(p->item(at(kPassthrough, "Camera")).text, "0");

  choose("Auto (prefer USB/external)");
  EXPECT_EQ(settings().passthrough_camera_uid, "usb");
}

TEST_F(CameraGroupTest, TypedTextIsStoredTrimmedAndBlanksStoreNothing) {
  *cameras = {{"USB Camera", 0, true}};
  start();
  p->type_into(at(kPassthrough, "##passthrough_camera"), " /dev/video2");
  EXPECT_EQ(settings().passthrough_camera_uid, "usb /dev/video2") << "typed after the shown usb";
  for (int i = 0; i < 15; ++i) p->press_key(ImGuiKey_Backspace);
  EXPECT_EQ(settings().passthrough_camera_uid, std::nullopt) << "an empty text is no choice";
  p->h.gui.type("   ");
  p->h.step();
  EXPECT_EQ(settings().passthrough_camera_uid, std::nullopt);
  p->h.gui.type(" 2 ");
  p->h.step();
  EXPECT_EQ(settings().passthrough_camera_uid, "2");
}

TEST_F(CameraGroupTest, WithoutCamerasTheListIsAskedForEveryFrameEvenWhenDisabled) {
  start();
  EXPECT_TRUE(p->shows(at(kPassthrough, "No cameras found")));
  EXPECT_TRUE(p->shows(at(kPassthrough, "##passthrough_camera")));
  AppSettingsValue& s = p->w().resource<AppSettingsValue>();
  s.get_mut().passthrough_enabled = false;
  const int before = *listings;
  p->h.steps(3);
  EXPECT_EQ(*listings, before + 3);
  EXPECT_TRUE(p->item(at(kPassthrough, "Refresh cameras")).disabled);
  EXPECT_TRUE(p->item(at(kPassthrough, "Passthrough FOV")).disabled);

  *cameras = {{"USB Camera", 0, true}};
  p->h.step();
  EXPECT_TRUE(p->shows(at(kPassthrough, "Camera"))) << "found while disabled";
  p->h.steps(2);
  EXPECT_EQ(*listings, before + 4) << "a filled list is kept";

  // Disabled controls do not react.
  p->click(at(kPassthrough, "Camera"));
  EXPECT_FALSE(p->shows(at(kPassthrough, "Camera/[0] USB Camera (external)")));
  s.get_mut().passthrough_enabled = true;
  *cameras = {{"Other", 4, false}};
  p->click(at(kPassthrough, "Refresh cameras"));
  p->click(at(kPassthrough, "Camera"));
  EXPECT_TRUE(p->shows(at(kPassthrough, "Camera/[4] Other")));
}

TEST_F(CameraGroupTest, ThePassthroughFovSliderSavesItsValue) {
  start();
  p->set_slider(at(kPassthrough, "Passthrough FOV"), 1.0f);
  EXPECT_EQ(settings().passthrough_fov_angle, 170.0f);
  EXPECT_EQ(saves.saves_of("app_settings"), 1);
}

class AdvancedTest : public ::testing::Test {
 protected:
  std::size_t overlay_count() {
    auto* s = p->w().storage<DiagnosticsOverlayRecord>();
    return s ? s->size() : 0;
  }
  StoreDir store;
  std::optional<Panel> p;
};

TEST_F(AdvancedTest, SystemInfoOnOffOnLeavesOneOverlayAndOffRemovesAllOfThem) {
  store.write("app_settings",
              R"({"menu_position":[50.0,50.0],"camera_fov_angle":25.0,"passthrough_camera_uid":null,)"
              R"("passthrough_camera_id":null,"show_system_info":true,"should_show_recenter_hint":true,)"
              R"("auto_sync_monitors":true})");
  p.emplace();
  EXPECT_EQ(overlay_count(), 1u) << "created at start";
  p->w().spawn(DiagnosticsOverlayRecord::standard());
  p->expand();
  p->click("Advanced");
  p->click(at(kAdvanced, "Show System Info"));
  EXPECT_EQ(overlay_count(), 0u);
  EXPECT_FALSE(p->w().resource<AppSettingsValue>().get().show_system_info);
  p->click(at(kAdvanced, "Show System Info"));
  p->click(at(kAdvanced, "Show System Info"));
  p->click(at(kAdvanced, "Show System Info"));
  EXPECT_EQ(overlay_count(), 1u);
  EXPECT_NE(store.read("app_settings").find("\"show_system_info\": true"), std::string::npos);
}

TEST_F(AdvancedTest, HidingTheRecenterHintClearsItShowingItLeavesItAlone) {
  p.emplace();
  auto& state = p->w().resource<plugins::AppState>();
  p->expand();
  p->click("Advanced");
  state.recenter_overlay_visible = true;
  p->click(at(kAdvanced, "Show Recenter Hint"));
  EXPECT_FALSE(state.recenter_overlay_visible);
  EXPECT_FALSE(p->w().resource<AppSettingsValue>().get().should_show_recenter_hint);
  p->click(at(kAdvanced, "Show Recenter Hint"));
  EXPECT_FALSE(state.recenter_overlay_visible);
  EXPECT_TRUE(p->w().resource<AppSettingsValue>().get().should_show_recenter_hint);
}

}  // namespace
}  // namespace tarvel::controller_ui
