// The diagnostics overlay: its node tree, the rows rebuilt once a second,
// and the fold, drag and raise rules, through pointer events and through
// ImGui input.
#include "plugins/diagnostic_manager.hpp"

#include <algorithm>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>

#include "persistent/create_or_reset.hpp"
#include "plugins/tests/imgui_harness.hpp"

namespace tarvel::plugins::diagnostic_manager {
namespace {

using namespace std::chrono_literals;
using kx::engine::Children;
using kx::engine::Entity;
using kx::engine::Parent;
using kx::engine::World;

class OverlayTest : public ::testing::Test {
 protected:
  void start(bool show_system_info = false) {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("kx_overlay_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    kx::tarvel::data::AppSettings settings;
    settings.show_system_info = show_system_info;
    h.app.insert_resource(kx::persistent::create_or_reset(dir_, "app_settings", settings));
    h.app.add_plugins(DiagnosticManagerPlugin{});
    // No system figures: their rows show "No sample".
    h.app.insert_resource(SystemInfoReader{[]() -> std::optional<ProcSnapshot> { return std::nullopt; }});
    h.step(0ms);
  }
  ~OverlayTest() override { std::filesystem::remove_all(dir_); }

  World& w() { return h.app.world(); }
  std::vector<Entity> overlays() {
    const Entity plane = w().storage<DiagnosticsPlane>()->entity_at(0);
    const auto* c = w().get<Children>(plane);
    return c ? c->entities : std::vector<Entity>{};
  }
  Entity child_with(Entity root, auto marker) {
    for (Entity e : w().get<Children>(root)->entities) {
      if (w().has<decltype(marker)>(e)) return e;
    }
    ADD_FAILURE() << "no such child";
    return {};
  }
  Entity header(Entity root) { return child_with(root, DiagnosticsOverlayHeader{}); }
  Entity body(Entity root) { return child_with(root, DiagnosticsOverlayContents{}); }
  Display display(Entity root) { return w().get<OverlayNode>(body(root))->display; }
  std::vector<DiagnosticsRow> rows(Entity root) { return w().get<DiagnosticsRows>(body(root))->rows; }
  const ImGuiWindow* window(Entity root) {
    return ImGui::FindWindowByName(("##diagnostics_overlay_" + std::to_string(root.to_bits())).c_str());
  }

  std::filesystem::path dir_;
  testing::GuiAppHarness h;
};

TEST_F(OverlayTest, AnOverlayBuiltLaterGetsItsRowsWithinASecond) {
  start(false);
  ASSERT_EQ(w().storage<DiagnosticsPlane>()->size(), 1u);
  EXPECT_TRUE(overlays().empty()) << "show_system_info is off at start";

  h.steps(2, 250ms);
  const Entity root = w().spawn(DiagnosticsOverlayRecord::standard());
  ASSERT_EQ(overlays(), std::vector<Entity>{root});
  const auto* node = w().get<OverlayNode>(root);
  EXPECT_EQ(node->top, Val::px(32));
  EXPECT_EQ(node->right, Val::px(32));
  EXPECT_EQ(w().get<OverlayTitle>(header(root))->text, "Diagnostics");
  EXPECT_EQ(display(root), Display::Grid);
  EXPECT_TRUE(rows(root).empty()) << "empty until the first rebuild";

  h.step(250ms);
  EXPECT_TRUE(rows(root).empty());
  h.step(250ms);  // one second since start-up
  const auto r = rows(root);
  std::vector<std::string> paths;
  for (const auto& row : r) paths.push_back(row.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"fps", "frame_time", "process/cpu_usage", "process/mem_usage",
                                             "system/cpu_usage", "system/mem_usage", "entity_count"}));
  // Frames of 250 ms: 4 per second, 250 ms each; the smoothed value is
  // exact since every sample is the same.
  EXPECT_EQ(r[0].value, "4.0");
  EXPECT_EQ(r[1].value, "250.0ms");
  EXPECT_EQ(r[2].value, "No sample%");
  EXPECT_EQ(r[3].value, "No sampleMiB");
  // A count is a whole number.
  ASSERT_FALSE(r[6].value.empty());
  EXPECT_TRUE(std::all_of(r[6].value.begin(), r[6].value.end(), [](char c) { return c >= '0' && c <= '9'; }))
      << r[6].value;
}

TEST_F(OverlayTest, TheSettingOnAtStartBuildsTheStandardOverlay) {
  start(true);
  ASSERT_EQ(overlays().size(), 1u);
  EXPECT_EQ(w().get<DiagnosticsOverlayRecord>(overlays()[0])->items.size(), 7u);
}

TEST(DiagnosticValueText, MissingNoSampleAndDecimalsEachWithTheSuffix) {
  DiagnosticsStore store;
  store.add(Diagnostic("frame_time", "ms", 10, 0.5));
  store.add(Diagnostic("empty", "%", 10, 0.5));
  store.add_measurement("frame_time", 10.0);
  store.add_measurement("frame_time", 20.0);
  store.add_measurement("frame_time", 33.0);
  struct Case {
    DiagnosticItem item;
    std::string_view text;
  };
  const Case cases[] = {
      {{"nothing", 1, DiagnosticStatistic::Smoothed}, "Missing"},
      {{"empty", 1, DiagnosticStatistic::Latest}, "No sample%"},
      {{"frame_time", 1, DiagnosticStatistic::Latest}, "33.0ms"},
      {{"frame_time", 0, DiagnosticStatistic::Average}, "21ms"},
      {{"frame_time", 3, DiagnosticStatistic::Smoothed}, "24.000ms"},
  };
  for (const Case& c : cases) EXPECT_EQ(diagnostic_value_text(store, c.item), c.text) << c.item.path;
}

TEST_F(OverlayTest, AQuickHeaderClickFoldsAndUnfoldsALongOneDoesNot) {
  start(true);
  const Entity root = overlays()[0];
  const Entity head = header(root);
  dispatch_pointer(w(), head, Click{250ms});
  EXPECT_EQ(display(root), Display::None);
  dispatch_pointer(w(), head, Click{1ms});
  EXPECT_EQ(display(root), Display::Grid);
  dispatch_pointer(w(), head, Click{250ms + 1ns});
  EXPECT_EQ(display(root), Display::Grid) << "the release at the end of a drag";
  dispatch_pointer(w(), body(root), Click{1ms});
  EXPECT_EQ(display(root), Display::Grid) << "clicks on the body do not fold";
}

TEST_F(OverlayTest, DraggingTheHeaderMovesTheOverlayAnchoredTopRight) {
  start(true);
  const Entity root = overlays()[0];
  dispatch_pointer(w(), header(root), Drag{10, 5});
  EXPECT_EQ(w().get<OverlayNode>(root)->right, Val::px(22)) << "dragging right shrinks the right offset";
  EXPECT_EQ(w().get<OverlayNode>(root)->top, Val::px(37));
  dispatch_pointer(w(), body(root), Drag{10, 5});
  EXPECT_EQ(w().get<OverlayNode>(root)->top, Val::px(37)) << "only the header drags";

  w().get<OverlayNode>(root)->right = Val::percent(10);
  dispatch_pointer(w(), header(root), Drag{-4, -2});
  EXPECT_EQ(w().get<OverlayNode>(root)->right, Val::percent(10)) << "other units stay";
  EXPECT_EQ(w().get<OverlayNode>(root)->top, Val::px(35));
}

TEST_F(OverlayTest, PressingAnOverlayRaisesItAboveTheOthers) {
  start(true);
  const Entity first = overlays()[0];
  const Entity second = w().spawn(DiagnosticsOverlayRecord::standard());
  ASSERT_EQ(overlays(), (std::vector<Entity>{first, second}));
  dispatch_pointer(w(), body(first), Press{});
  EXPECT_EQ(overlays(), (std::vector<Entity>{second, first}));
  dispatch_pointer(w(), header(second), Press{});
  EXPECT_EQ(overlays(), (std::vector<Entity>{first, second}));
  EXPECT_EQ(w().get<Parent>(second)->entity, w().storage<DiagnosticsPlane>()->entity_at(0));
}

TEST_F(OverlayTest, TheImGuiWindowFollowsTheOverlaysRulesUnderThePointer) {
  start(true);
  const Entity root = overlays()[0];
  h.steps(5, 250ms);  // rows in
  const ImGuiWindow* win = window(root);
  ASSERT_NE(win, nullptr);
  EXPECT_FLOAT_EQ(win->Pos.x + win->Size.x, 1280.0f - 32.0f);
  EXPECT_FLOAT_EQ(win->Pos.y, 32.0f);

  const ImVec2 title(win->Pos.x + win->WindowPadding.x + 4.0f, win->Pos.y + win->WindowPadding.y + 4.0f);
  // A quick click on the header folds the table.
  h.click(title);
  EXPECT_EQ(display(root), Display::None);
  h.click(title);
  EXPECT_EQ(display(root), Display::Grid);

  // A slow drag moves it and does not fold it.
  h.drag(title, ImVec2(title.x + 40.0f, title.y + 20.0f), 8, 50ms);
  EXPECT_EQ(display(root), Display::Grid);
  EXPECT_EQ(w().get<OverlayNode>(root)->right, Val::px(32 - 40));
  EXPECT_EQ(w().get<OverlayNode>(root)->top, Val::px(32 + 20));
  h.step();
  EXPECT_FLOAT_EQ(window(root)->Pos.y, 52.0f);

  // Pressing the body of the lower overlay raises it.
  const Entity other = w().spawn(DiagnosticsOverlayRecord::standard());
  h.steps(5, 250ms);
  ASSERT_EQ(overlays(), (std::vector<Entity>{root, other}));
  const ImGuiWindow* lower = window(root);
  const ImVec2 in_body(lower->Pos.x + lower->Size.x * 0.5f, lower->Pos.y + lower->Size.y - 12.0f);
  h.click(in_body);
  EXPECT_EQ(overlays(), (std::vector<Entity>{other, root}));
  EXPECT_EQ(display(root), Display::Grid);
}

}  // namespace
}  // namespace tarvel::plugins::diagnostic_manager
