#pragma once
// Dear ImGui without a window or renderer, for tests: one context with the
// default font, frames stepped by hand together with an engine app on a fake
// clock, and pointer and keyboard input set directly on ImGui's input state.

#include <imgui.h>

#include <chrono>
#include <memory>
#include <string_view>

#include "engine/app.hpp"
#include "engine/time.hpp"

namespace tarvel::testing {

class ImGuiHarness {
 public:
  explicit ImGuiHarness(ImVec2 display = ImVec2(1280.0f, 800.0f)) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    // Keys used by text fields.
    io.KeyMap[ImGuiKey_Backspace] = ImGuiKey_Backspace;
    io.KeyMap[ImGuiKey_Enter] = ImGuiKey_Enter;
    io.KeyMap[ImGuiKey_Escape] = ImGuiKey_Escape;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~ImGuiHarness() { ImGui::DestroyContext(context_); }
  ImGuiHarness(const ImGuiHarness&) = delete;
  ImGuiHarness& operator=(const ImGuiHarness&) = delete;

  void begin(std::chrono::nanoseconds delta) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().DeltaTime = std::chrono::duration<float>(delta).count();
    ImGui::NewFrame();
  }
  void end() { ImGui::Render(); }

  void move_to(ImVec2 p) { ImGui::GetIO().MousePos = p; }
  void button_down() { ImGui::GetIO().MouseDown[0] = true; }
  void button_up() { ImGui::GetIO().MouseDown[0] = false; }
  void key(ImGuiKey key, bool down) { ImGui::GetIO().KeysDown[key] = down; }
  void type(std::string_view text) { ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str()); }

 private:
  ImGuiContext* context_ = nullptr;
};

/// An engine app on a fake clock whose frames each run inside one ImGui
/// frame (the panel's systems draw in `Update`).
class GuiAppHarness {
 public:
  explicit GuiAppHarness(ImVec2 display = ImVec2(1280.0f, 800.0f)) : gui(display) {
    app.set_clock(clock);
  }

  /// One frame that lasts `delta`.
  void step(std::chrono::nanoseconds delta = std::chrono::milliseconds(16)) {
    clock->advance(delta);
    gui.begin(delta);
    app.update();
    gui.end();
  }
  void steps(int n, std::chrono::nanoseconds delta = std::chrono::milliseconds(16)) {
    for (int i = 0; i < n; ++i) step(delta);
  }

  /// A click: the pointer moves to `p` in one frame, the button goes down
  /// in the next and up in the one after.
  void click(ImVec2 p) {
    gui.move_to(p);
    step();
    gui.button_down();
    step();
    gui.button_up();
    step();
  }
  /// The pointer moves to `from`, the button goes down, the pointer moves to
  /// `to` in `moves` frames of `delta`, and the button goes up.
  void drag(ImVec2 from, ImVec2 to, int moves = 4, std::chrono::nanoseconds delta = std::chrono::milliseconds(16)) {
    gui.move_to(from);
    step(delta);
    gui.button_down();
    step(delta);
    for (int i = 1; i <= moves; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(moves);
      gui.move_to(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
      step(delta);
    }
    gui.button_up();
    step(delta);
  }

  std::shared_ptr<kx::engine::FakeClock> clock = std::make_shared<kx::engine::FakeClock>();
  // Declared after the GUI context, so the app (and its systems) go first.
  ImGuiHarness gui;
  kx::engine::App app;
};

}  // namespace tarvel::testing
