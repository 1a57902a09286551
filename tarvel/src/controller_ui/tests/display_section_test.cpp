// The "💻 Display" section: the screen list and its controls, virtual
// display sizes and their errors, saving a setup, the switches, the reset and
// sync buttons and the recenter keys.
#include "controller_ui/display_section.hpp"

#include <gtest/gtest.h>

#include "controller_ui/tests/panel_fixture.hpp"
#include "engine/mesh.hpp"
#include "engine/observer.hpp"
#include "plugins/rendering_window_manager/screen_triggers.hpp"
#include "plugins/rendering_window_manager/screens.hpp"
#include "plugins/ui_triggers.hpp"
#include "plugins/workspace_input.hpp"

namespace tarvel::controller_ui {
namespace {

using namespace panel_testing;
using kx::engine::Assets;
using kx::engine::Mesh;
using kx::engine::On;
using kx::engine::Transform;
namespace cm = kx::ipc::client_message;
namespace rwm = kx::tarvel::rendering_window_manager;

const std::string kDisplay = "\U0001F4BB Display/";
const std::string kManage = kDisplay + "\U0001F4BB Manage Displays/";

PanelOptions display_panel() {
  PanelOptions o;
  o.sections.display = display_section;
  return o;
}

class DisplaySectionTest : public ::testing::Test {
 protected:
  DisplaySectionTest() {
    p.w().init_resource<Assets<Mesh>>();
    p.h.app.add_observer([this](On<plugins::ShowPopupTrigger> t) { popups.push_back(t->text); });
    p.h.app.add_observer([this](On<rwm::ResetDisplaysTrigger>) { ++resets; });
    p.h.app.add_observer([this](On<plugins::SyncDisplayPositionsTrigger>) { ++syncs; });
    p.expand();
    p.click("\U0001F4BB Display");
    p.click(kManage.substr(0, kManage.size() - 1));
  }
  /// A screen of a display as the screen code makes it.
  kx::engine::Entity add_screen(std::uint32_t id, std::string name, float x) {
    plugins::VideoRendererInfo info;
    info.width = 3.3333335f;
    info.height = 1.875f;
    info.rendering_window.id = id;
    info.rendering_window.friendly_name = std::move(name);
    info.mesh = p.w().resource<Assets<Mesh>>().add(rwm::screen_mesh(info.width, info.height, 0));
    const auto e = p.w().spawn(Transform::from_xyz(x, 0, 0), std::move(info));
    p.h.step();
    return e;
  }
  kx::tarvel::data::UiState& state() { return p.w().resource<UiState>(); }

  StoreDir store;
  Panel p{display_panel()};
  MessageLog<kx::ipc::ClientMessage> client{p.w()};
  std::vector<std::string> popups;
  int resets = 0, syncs = 0;
};

TEST_F(DisplaySectionTest, WithoutScreensTheListHasOnlyTheSizeAndAddRows) {
  std::vector<std::string> manage;
  for (const auto& path : p.paths())
    if (path.rfind(kManage, 0) == 0) manage.push_back(path.substr(kManage.size()));
  EXPECT_EQ(manage, (std::vector<std::string>{"##display_width", "x", "##display_height", "##display_size",
                                              "\u2795 Add Display", "\U0001F5D1 Remove All"}));
  EXPECT_EQ(p.item(kManage + "##display_width").text, "1920");
}

TEST_F(DisplaySectionTest, APresetHidesTheFieldsFillsThemAndAddDisplaySendsItsSize) {
  ::testing::internal::CaptureStdout();
  p.click(kManage + "##display_size");
  p.click(kManage + "##display_size/1600x900");
  EXPECT_FALSE(p.shows(kManage + "##display_width"));
  EXPECT_EQ(state().display_width_text, "1600");
  EXPECT_EQ(state().display_height_text, "900");
  p.click(kManage + "\u2795 Add Display");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Display size changed to: 1600x900\nAdding display: 1600x900\n");
  EXPECT_EQ(client.take(), (std::vector<kx::ipc::ClientMessage>{cm::AddDisplay{1600, 900}}));

  p.click(kManage + "##display_size");
  {
    // The list opens over the drop-down's own box; its first entry is
    // clicked where only the entry lies.
    const auto custom = p.item(kManage + "##display_size/Custom");
    p.h.click(ImVec2(custom.center().x, custom.max.y - 2.0f));
    p.h.step();
  }
  EXPECT_EQ(p.item(kManage + "##display_width").text, "1920");
  EXPECT_EQ(p.item(kManage + "##display_height").text, "1080");

  p.click(kManage + "\U0001F5D1 Remove All");
  EXPECT_EQ(client.take(), (std::vector<kx::ipc::ClientMessage>{cm::RemoveAllDisplays{}}));
}

TEST_F(DisplaySectionTest, BadSizesPopUpTheirErrorWidthFirstAndSendNothing) {
  state().display_width_text = "wide";
  state().display_height_text = "tall";
  p.click(kManage + "\u2795 Add Display");
  EXPECT_EQ(popups, std::vector<std::string>{"Invalid width"});
  state().display_width_text = "1366.5";
  state().display_height_text = "";
  p.click(kManage + "\u2795 Add Display");
  EXPECT_EQ(popups, (std::vector<std::string>{"Invalid width", "Invalid height"}));
  EXPECT_TRUE(client.take().empty());
  EXPECT_EQ(state().display_width_text, "1366.5");  // left for correction
}

TEST(ParseDisplaySize, OnlyAPlainDecimalNumberCounts) {
  EXPECT_EQ(parse_display_size("1920"), 1920.0f);
  EXPECT_EQ(parse_display_size("1366.5"), 1366.5f);
  for (const char* bad : {"", " 1920", "1920 ", "19x20", "abc"}) EXPECT_FALSE(parse_display_size(bad)) << bad;
}

TEST_F(DisplaySectionTest, EachScreenHasRemoveCopyAndACurvatureThatRebuildsItsMesh) {
  const auto screen = add_screen(7, "Left", 0);
  const std::string header = kManage + "Left (7)";
  p.click(header);
  const auto& window = p.w().get<plugins::VideoRendererInfo>(screen)->rendering_window;
  p.click(header + "/\U0001F5D1 Remove");
  p.click(header + "/Copy");
  EXPECT_EQ(client.take(),
            (std::vector<kx::ipc::ClientMessage>{cm::RemoveDisplay{window}, cm::CopyDisplay{window}}));
  EXPECT_TRUE(p.w().is_alive(screen));  // the control application acts on the message

  const auto mesh = p.w().get<plugins::VideoRendererInfo>(screen)->mesh;
  auto& meshes = p.w().resource<Assets<Mesh>>();
  const std::size_t flat = meshes.get(mesh)->positions.size();
  p.set_slider(header + "/Curvature", 1.0f);
  EXPECT_FLOAT_EQ(p.w().get<plugins::VideoRendererInfo>(screen)->curvature, 1.0f);
  EXPECT_GT(meshes.get(mesh)->positions.size(), flat);

  // A rotation slider keeps the quaternion of length 1.
  p.click(header + "/Position & Rotation");
  p.set_slider(header + "/Position & Rotation/rotation/x", 1.0f);
  const auto q = p.w().get<Transform>(screen)->rotation;
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
  EXPECT_NEAR(q.x, 0.70710677f, 1e-5f);  // (1, 0, 0, 1) normalised

  // w to 0 on an unturned screen leaves no length: the rotation stays.
  p.w().get<Transform>(screen)->rotation = kx::engine::quat_from_xyzw({0, 0, 0, 1});
  p.type_into_slider(header + "/Position & Rotation/rotation/w", "0");
  EXPECT_EQ(kx::engine::quat_to_xyzw(p.w().get<Transform>(screen)->rotation), (std::array<float, 4>{0, 0, 0, 1}));
}

TEST_F(DisplaySectionTest, SaveStoresTheScreensUnderTheTypedNameReplacingASetupOfThatName) {
  add_screen(7, "Left", -2);
  state().layout_setup_name = "desk";
  p.click(kDisplay + "Save");
  add_screen(8, "Right", 2);
  p.click(kDisplay + "Save");
  const auto& setups = p.w().resource<DisplaySetupValue>().get().setups;
  ASSERT_EQ(setups.size(), 1u);
  const auto& states = setups.at("desk");
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].rendering_window.id, 7u);
  EXPECT_EQ(states[0].transform.translation[0], -2.0f);
  EXPECT_EQ(states[1].rendering_window.id, 8u);
  EXPECT_NE(store.read("ar_space_display_setups").find("\"desk\""), std::string::npos);
  EXPECT_EQ(state().layout_setup_name, "desk");  // kept
}

TEST_F(DisplaySectionTest, SwitchesButtonsAndTheRecenterKeys) {
  p.click(kDisplay + "Enable display control");
  EXPECT_FALSE(p.w().resource<plugins::AppState>().show_screens);
  p.click(kDisplay + "Auto sync monitor positions");
  EXPECT_FALSE(p.w().resource<AppSettingsValue>().get().auto_sync_monitors);
  EXPECT_NE(store.read("app_settings").find("\"auto_sync_monitors\": false"), std::string::npos);
  p.click(kDisplay + "\u2328 Reset Displays");
  p.click(kDisplay + "\u2328 Sync Displays Positions");
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(syncs, 1);

  EXPECT_TRUE(p.shows(kDisplay + "\U0001F504 Press KeyR to recenter the displays"));
  auto& bindings = p.w().resource<InputControllerValue>().get_mut().key_bindings;
  bindings[kx::tarvel::data::InputAction::Recenter].push_back(kx::input_events::KeyCode::ShiftLeft);
  p.h.step();
  EXPECT_TRUE(p.shows(kDisplay + "\U0001F504 Press KeyR + ShiftLeft to recenter the displays"));
  bindings.erase(kx::tarvel::data::InputAction::Recenter);
  p.h.step();
  EXPECT_FALSE(p.shows(kDisplay + "\U0001F504 Press KeyR + ShiftLeft to recenter the displays"));
  EXPECT_TRUE(p.shows(kDisplay + "\u2328 Press 1 to 9 to recenter specific display"));
}

}  // namespace
}  // namespace tarvel::controller_ui
