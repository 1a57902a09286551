// ImGui through the engine: drawn over the primary window (read back from
// the window), and its wish for the pointer reported as a resource.
#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/default_plugins.hpp"
#include "engine/gui.hpp"
#include "render_fixture.hpp"
#include "x11_probe.hpp"

namespace kx::engine {
namespace {

using namespace std::chrono_literals;
using test::frames_until;

TEST(GuiText, WideSymbolsBecomeTheFontsPrivateUseStandIns) {
  EXPECT_EQ(gui_text("\U0001F4BB Display"), "\xEE\x80\x80 Display");
  EXPECT_EQ(gui_text("\U0001F6AA Exit"), "\xEE\x80\x83 Exit");
  // Known BMP symbols and unknown wide ones pass unchanged.
  EXPECT_EQ(gui_text("\u2699"), "\u2699");
  EXPECT_EQ(gui_text("\U0001F600"), "\U0001F600");
  EXPECT_EQ(gui_text(std::string_view("a\xFF", 2)), "a\uFFFD");
}

TEST(GuiFonts, WithoutTheFontFilesTheBuiltInFontIsUsed) {
  App app;
  app.add_plugins(GuiPlugin{.font_path = "/nonexistent/font.ttf", .symbol_font_path = "/nonexistent/symbols.ttf"});
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas.Fonts.Size, 1);
  EXPECT_NE(atlas.Fonts[0]->FindGlyphNoFallback('A'), nullptr);
  EXPECT_EQ(atlas.Fonts[0]->FindGlyphNoFallback(0x2699), nullptr);
}

class Gui : public test::BackendTest {};
INSTANTIATE_TEST_SUITE_P(Backends, Gui, ::testing::ValuesIn(test::kBackends), test::backend_name);

TEST_P(Gui, WindowIsDrawnOverTheSceneAndCapturesThePointerOverIt) {
  App app;
  Window w;
  w.position = WindowPosition::at({0, 0});
  w.resolution = WindowResolution{320, 240, 1.0f};
  app.add_plugins(
      DefaultPlugins{}.set(WindowPlugin{.primary_window = w}).set(RenderPlugin{.backend = GetParam()}), GuiPlugin{});
  app.world().spawn(Camera{.clear_color = ClearColorConfig::custom(Color::srgb_u8(0, 0, 255))}, PerspectiveProjection{},
                    Transform::from_xyz(0, 0, 5));
  app.add_systems(Schedule::GuiPass, [](Res<GuiContext>) {
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::SetNextWindowSize(ImVec2(120, 80));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(1, 0, 0, 1));
    ImGui::Begin(gui_text("\u2699 \U0001F4BB").c_str(), nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    ImGui::TextUnformatted(gui_text("\U0001F4BB Display").c_str());
    ImGui::End();
    ImGui::PopStyleColor();
  });
  const Entity window = *primary_window(app.world());
  test::X11Probe x;
  ASSERT_TRUE(frames_until(app, [&] { return app.world().resource<GuiContext>().platform_ready; }));
  // The font has the gear, the other symbols of the settings window and
  // the stand-ins of the wide symbols.
  for (ImWchar c : {0x2699, 0x2192, 0x2139, 0x2328, 0x274C, 0x2795, 0x00B0}) {
    EXPECT_NE(ImGui::GetFont()->FindGlyphNoFallback(c), nullptr) << std::hex << c;
  }
  for (std::size_t i = 0; i < std::size(kGuiWideSymbols); ++i) {
    EXPECT_NE(ImGui::GetFont()->FindGlyphNoFallback(static_cast<ImWchar>(0xE000 + i)), nullptr) << i;
  }

  std::optional<ReadbackImage> img;
  ASSERT_TRUE(frames_until(app, [&] {
    auto slot = request_readback(app.world(), window_target(window));
    run_glfw_frame(app);
    img = slot->take();
    return img && img->width == 320 && test::near_rgba(img->at(100, 90), {255, 0, 0, 255}, 2);
  }));
  EXPECT_TRUE(test::near_rgba(img->at(250, 200), {0, 0, 255, 255}, 2));

  x.move_pointer(100, 90);
  EXPECT_TRUE(frames_until(app, [&] { return app.world().resource<GuiWants>().wants_pointer_input; }));
  EXPECT_TRUE(app.world().resource<GuiWants>().any());
  x.move_pointer(250, 200);
  EXPECT_TRUE(frames_until(app, [&] { return !app.world().resource<GuiWants>().any(); }));
}

}  // namespace
}  // namespace kx::engine
