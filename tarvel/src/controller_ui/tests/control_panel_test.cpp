// The settings window: where it opens, that it remembers moves across runs,
// its headers in order, key recording, the exit row and the input it takes
// from the workspace.
#include "controller_ui/control_panel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "controller_ui/display_section.hpp"
#include "controller_ui/tests/panel_fixture.hpp"
#include "common_qor/storage_manager.hpp"
#include "persistent/storage.hpp"
#include "plugins/workspace_input.hpp"

namespace tarvel::controller_ui {
namespace {

using namespace panel_testing;
using kx::engine::KeyCode;
using kx::tarvel::data::AppSettings;

AppSettings stored_app_settings(const StoreDir& store) {
  auto read = kx::persistent::Storage::filesystem(store.file("app_settings"))
                  .read<AppSettings>("app_settings", kx::persistent::StorageFormat::JsonPretty);
  EXPECT_TRUE(read.has_value());
  return read ? *read : AppSettings{};
}

// Top-level entries of the window, in drawing order: the headers and the
// exit row (paths without a scope).
std::vector<std::string> top_level(Panel& p) {
  std::vector<std::string> out;
  for (const auto& path : p.paths()) {
    if (path.find('/') == std::string::npos && path != kWindowTitle) out.push_back(path);
  }
  return out;
}

class ControlPanelTest : public ::testing::Test {
 protected:
  StoreDir store;
};

TEST_F(ControlPanelTest, AFreshStoreShowsTheGearWindowCollapsedAt50_50) {
  Panel p;
  p.h.step();
  const ImGuiWindow* win = p.window();
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(win->Collapsed);
  EXPECT_EQ(win->Pos.x, 50.0f);
  EXPECT_EQ(win->Pos.y, 50.0f);
  EXPECT_EQ(p.paths(), std::vector<std::string>{"\u2699"}) << "collapsed: no section is drawn";
  EXPECT_EQ(stored_app_settings(store).menu_position, (std::array<float, 2>{50, 50}));
}

TEST_F(ControlPanelTest, TheOpenWindowIsWideEnoughForEveryRowOfEveryHeader) {
  PanelOptions all;
  all.sections.display = display_section;
  all.passthrough_mode = true;
  all.hand_tracking = true;
  Panel p(all);
  p.h.step();
  p.open();
  // Tall enough to reach every header; the width stays the window's own.
  ImGui::SetWindowSize(std::string(kWindowTitle).c_str(), ImVec2(p.window()->Size.x, Panel::kDisplay.y - 60.0f));
  p.h.step();
  for (const auto& header : top_level(p))
    if (header.find("Exit") == std::string::npos) p.click(header);
  p.h.steps(3);
  const ImGuiWindow* win = p.window();
  ASSERT_GT(p.trace().items.size(), 40u) << "every header is open";
  for (const auto& item : p.trace().items) {
    if (item.path == kWindowTitle) continue;  // the title bar is the window's own width
    EXPECT_LE(item.max.x, win->InnerClipRect.Max.x + 0.5f) << item.path << " is cut at the window's right edge";
  }
  EXPECT_EQ(win->ScrollMax.x, 0.0f);
}

TEST_F(ControlPanelTest, AMovedWindowOpensWhereItWasLeftAfterARestart) {
  {
    Panel p;
    SaveLog saves;
    const ImVec2 title = p.item("\u2699").center();
    p.h.drag(title, ImVec2(title.x + 100.0f, title.y + 60.0f));
    EXPECT_EQ(p.window()->Pos.x, 150.0f);
    EXPECT_EQ(p.window()->Pos.y, 110.0f);
    EXPECT_EQ(stored_app_settings(store).menu_position, (std::array<float, 2>{150, 110}));
    EXPECT_EQ(saves.saves_of("app_settings"), 4) << "one save per frame in which the window moved";
    p.h.steps(3);
    EXPECT_EQ(saves.saves_of("app_settings"), 0) << "a window that stays put is not saved";
  }
  Panel again;
  again.h.step();
  ASSERT_NE(again.window(), nullptr);
  EXPECT_TRUE(again.window()->Collapsed);
  EXPECT_EQ(again.window()->Pos.x, 150.0f);
  EXPECT_EQ(again.window()->Pos.y, 110.0f);
}

TEST_F(ControlPanelTest, APositionOffByLessThanOnePointIsStillWrittenBack) {
  store.write("app_settings", R"({"menu_position":[80.5,60.25],"camera_fov_angle":25.0,)"
                              R"("passthrough_camera_uid":null,"passthrough_camera_id":null,)"
                              R"("show_system_info":false,"should_show_recenter_hint":true,"auto_sync_monitors":true})");
  Panel p;
  p.h.step();
  // The GUI places windows on whole points.
  EXPECT_EQ(p.window()->Pos.x, 80.0f);
  EXPECT_EQ(stored_app_settings(store).menu_position, (std::array<float, 2>{80, 60}));
}

TEST_F(ControlPanelTest, HeadersFollowGlassesAssetsAndStartOptions) {
  const SectionBody body = [](Ui& ui, WindowContents&) { ui.label("body"); };
  struct Case {
    const char* name;
    PanelOptions options;
    std::vector<std::string> headers;
  };
  const std::vector<std::string> tail{"Global Hotkey Bindings", "Input Key Bindings", "Advanced", "\U0001F6AA Exit",
                                      "Version: 0.0.1"};
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  auto options = [&](bool passthrough_mode, bool hand_tracking, bool display) {
    PanelOptions o;
    o.passthrough_mode = passthrough_mode;
    o.hand_tracking = hand_tracking;
    if (display) o.sections.display = body;
    return o;
  };
  const Case cases[] = {
      {"no start option", options(false, false, false), with({"\U0001F453 Glasses"})},
      {"display section", options(false, false, true), with({"\U0001F4BB Display", "\U0001F453 Glasses"})},
      {"hand tracking only", options(false, true, false), with({"\U0001F453 Glasses", "Hand Tracking"})},
      {"passthrough only", options(true, false, false), with({"\U0001F453 Glasses", "Passthrough"})},
      {"both options", options(true, true, true),
       with({"\U0001F4BB Display", "\U0001F453 Glasses", "Passthrough", "Hand Tracking"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreDir fresh;
    Panel p(c.options);
    p.expand();
    EXPECT_EQ(top_level(p), c.headers);
  }
}

TEST_F(ControlPanelTest, GlassesAndImmersiveAssetsBringTheirHeadersFrameByFrame) {
  Panel p;
  p.expand();
  p.click("\U0001F453 Glasses");
  EXPECT_TRUE(p.shows("\U0001F453 Glasses/No glasses connected"));
  EXPECT_FALSE(p.shows("\U0001F504 Calibration"));

  p.w().insert_resource(kx::storage_manager::create_persistent(
      "glasses_state_xreal_air", kx::tarvel::data::GlassState::with_key("xreal_air")));
  p.h.step();
  EXPECT_TRUE(p.shows("\U0001F453 Glasses/Glasses: xreal_air")) << "the same header stays open";
  EXPECT_TRUE(p.shows("\U0001F504 Calibration"));
  EXPECT_FALSE(p.shows("\U0001F504 Calibration/Calibrate")) << "calibration starts closed";

  EXPECT_FALSE(p.shows("\U0001F4BB Immersive Environment"));
  const auto asset = p.w().spawn(kx::engine::Transform{}, kx::tarvel::data::SceneComponent{"room"});
  p.h.step();
  const auto order = top_level(p);
  const auto at = std::find(order.begin(), order.end(), "\U0001F4BB Immersive Environment");
  ASSERT_NE(at, order.end());
  EXPECT_EQ(*(at - 1), "\U0001F504 Calibration");
  p.w().despawn(asset);
  p.h.step();
  EXPECT_FALSE(p.shows("\U0001F4BB Immersive Environment"));
}

TEST_F(ControlPanelTest, OneClickOnExitWritesOneSuccessfulExit) {
  Panel p;
  MessageLog<kx::engine::AppExit> exits(p.w());
  p.expand();
  EXPECT_TRUE(exits.take().empty());
  p.click("\U0001F6AA Exit");
  EXPECT_EQ(exits.take(), std::vector<kx::engine::AppExit>{kx::engine::AppExit::success()});
  p.h.steps(3);
  EXPECT_TRUE(exits.take().empty());
}

TEST_F(ControlPanelTest, KeysAreRecordedOnlyWhileABindingIsRecorded) {
  Panel p;
  auto& recording = p.w().resource<UiState>().key_recording;
  p.keys({KeyCode::KeyA});
  p.h.step();
  EXPECT_TRUE(recording.recorded_keys.empty()) << "nothing is being recorded";

  p.expand();
  p.click("Global Hotkey Bindings");
  p.click("Global Hotkey Bindings/hotkey_Recenter/\U0001F58A Edit");
  ASSERT_EQ(recording.editing_hotkey, kx::common_qor::HotKeyAction::Recenter);
  EXPECT_TRUE(p.shows("Global Hotkey Bindings/hotkey_Recenter/Press keys..."));

  p.keys({KeyCode::ControlLeft});
  p.h.step();
  p.keys({KeyCode::KeyK});
  p.h.step();
  p.keys({KeyCode::KeyK}, false);
  p.h.step();
  p.keys({KeyCode::KeyK});
  p.h.step();
  using kx::input_events::BindableKey;
  namespace ik = kx::input_events;
  EXPECT_EQ(recording.recorded_keys, (std::vector<BindableKey>{ik::KeyCode::ControlLeft, ik::KeyCode::KeyK}));
  p.keys({KeyCode::ShiftLeft, KeyCode::Space, KeyCode::KeyK});
  p.h.step();
  EXPECT_EQ(recording.recorded_keys.size(), 4u) << "keys down in one frame are each added once";
  p.h.step();  // the keys are collected after the window is drawn
  EXPECT_TRUE(p.shows("Global Hotkey Bindings/hotkey_Recenter/ControlLeft + KeyK + ShiftLeft + Space"));
}

TEST_F(ControlPanelTest, ThePanelBlocksWorkspaceInputWhileThePointerIsOverIt) {
  Panel p;
  auto blocked = [&] {
    using kx::engine::GuiWants;
    return plugins::should_block_input(kx::engine::Option<kx::engine::Res<GuiWants>>(p.w().get_resource<GuiWants>()));
  };
  p.h.gui.move_to(ImVec2(900, 700));
  p.h.steps(2);
  EXPECT_FALSE(blocked());
  p.h.gui.move_to(p.item("\u2699").center());
  p.h.steps(2);
  EXPECT_TRUE(blocked());
}

}  // namespace
}  // namespace tarvel::controller_ui
