#pragma once
// A renderer with the settings panel and headless ImGui: the start-up's
// resources over a temporary storage folder, the panel and the overlay
// plugins, and helpers that aim the pointer at widgets by their trace path.

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "controller_ui/control_panel.hpp"
#include "engine/input.hpp"
#include "engine/message.hpp"
#include "plugins/diagnostic_manager.hpp"
#include "plugins/resource_register.hpp"
#include "plugins/tests/imgui_harness.hpp"

namespace tarvel::controller_ui::panel_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// A storage folder of its own (through XDG_CONFIG_HOME) for one test.
class StoreDir {
 public:
  StoreDir() {
    static int counter = 0;
    root_ = fs::temp_directory_path() / ("kx_panel_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    kx::log::set_filter(kx::log::Filter::parse("error"));
  }
  ~StoreDir() { fs::remove_all(root_); }
  /// The storage folder the renderer's settings live in.
  fs::path storage() const { return root_ / "kelmo_xr" / "storage"; }
  fs::path file(std::string_view name) const { return storage() / (std::string(name) + ".json"); }
  std::string read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void write(std::string_view name, std::string_view text) const {
    fs::create_directories(storage());
    std::ofstream(file(name), std::ios::binary | std::ios::trunc) << text;
  }

 private:
  fs::path root_;
};

/// Lines the persistence layer logs ("saved new <name> to <path>").
class SaveLog {
 public:
  SaveLog() {
    kx::log::set_filter(kx::log::Filter::parse("error,persistent=info"));
    kx::log::set_formatter([](kx::log::Level, std::string_view, std::string_view message, std::string& out) {
      out = std::string(message);
    });
    kx::log::set_sink([lines = lines_](std::string_view line) { lines->emplace_back(line); });
  }
  ~SaveLog() {
    kx::log::set_filter(kx::log::Filter::parse("error"));
    kx::log::set_sink([](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); });
    kx::log::set_formatter(kx::log::default_format);
  }
  /// How many saves of `name` were logged since the last call.
  int saves_of(std::string_view name) {
    const std::string prefix = "saved new " + std::string(name) + " to ";
    int n = 0;
    for (const auto& l : *lines_) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    lines_->clear();
    return n;
  }

 private:
  std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
};

/// Reads the messages of one type written since it was made.
template <class T>
class MessageLog {
 public:
  explicit MessageLog(kx::engine::World& w) : queue_(&w.init_messages<T>()), cursor_(queue_->register_reader()) {}
  std::vector<T> take() {
    std::vector<T> out;
    for (const T& m : kx::engine::read_messages(*queue_, *cursor_)) out.push_back(m);
    return out;
  }

 private:
  kx::engine::Messages<T>* queue_;
  std::shared_ptr<kx::engine::MessageCursor> cursor_;
};

struct PanelOptions {
  bool passthrough_mode = false;
  bool hand_tracking = false;
  PanelSections sections;
  CameraLister list_cameras;
};

/// The renderer with its panel, started on the current storage folder.
class Panel {
 public:
  explicit Panel(PanelOptions options = {}) {
    data::ZiVivazArgs args;
    args.passthrough_mode = options.passthrough_mode;
    args.hand_tracking = options.hand_tracking;
    auto& app = h.app;
    app.insert_resource(args);
    ControllerUiPlugin panel;
    panel.list_cameras = options.list_cameras;
    panel.sections = options.sections;
    panel.publish_input_wants = true;  // no GUI engine plugin here
    app.add_plugins(kx::engine::InputPlugin{}, plugins::ResourceRegisterPlugin{},
                    plugins::diagnostic_manager::DiagnosticManagerPlugin{}, std::move(panel));
    app.init_resource<WidgetTrace>();
    h.step(0ms);
  }

  kx::engine::World& w() { return h.app.world(); }
  const WidgetTrace& trace() { return w().resource<WidgetTrace>(); }
  std::vector<std::string> paths() { return trace().paths(); }
  bool shows(std::string_view path) { return trace().contains(path); }
  ImGuiWindow* window() { return ImGui::FindWindowByName(std::string(kWindowTitle).c_str()); }

  /// The widget at `path`; a test failure when it was not drawn.
  WidgetTrace::Item item(std::string_view path) {
    if (const auto* i = trace().find(path)) return *i;
    ADD_FAILURE() << "not drawn: " << path;
    return {};
  }
  /// Clicks the widget, then draws one more frame so the layout settles.
  void click(std::string_view path) {
    h.click(item(path).center());
    h.step();
  }

  /// Expands the settings window with its collapse arrow, at its own size.
  void open() {
    const ImGuiWindow* win = window();
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(win->Collapsed);
    const ImGuiStyle& style = ImGui::GetStyle();
    h.click(ImVec2(win->Pos.x + style.FramePadding.x + ImGui::GetFontSize() * 0.5f,
                   win->Pos.y + style.FramePadding.y + ImGui::GetFontSize() * 0.5f));
    h.step();  // the toggle takes effect in the next frame
    ASSERT_FALSE(window()->Collapsed);
  }
  /// Expands the settings window and makes it large enough that no section
  /// needs scrolling.
  void expand() {
    open();
    ImGui::SetWindowSize(std::string(kWindowTitle).c_str(), ImVec2(1100.0f, kDisplay.y - 60.0f));
    h.step();
  }

  /// The point of a slider's track at fraction `t` of its range.
  static ImVec2 slider_point(const WidgetTrace::Item& slider, float t) {
    const float pad = 2.0f + ImGui::GetStyle().GrabMinSize * 0.5f;
    const float x0 = slider.min.x + pad, x1 = slider.max.x - pad;
    return ImVec2(x0 + (x1 - x0) * t, slider.center().y);
  }
  /// Presses a slider at fraction `t`, holds for one frame and releases.
  void set_slider(std::string_view path, float t) {
    const auto s = item(path);
    h.gui.move_to(slider_point(s, t));
    h.step();
    h.gui.button_down();
    h.step();
    h.gui.button_up();
    h.step();
  }

  /// Keys going down (or up) in the next frame.
  void keys(std::initializer_list<kx::engine::KeyCode> codes, bool down = true) {
    for (auto c : codes) {
      w().write_message(kx::engine::KeyboardInput{c, down ? kx::engine::ButtonState::Pressed
                                                          : kx::engine::ButtonState::Released});
    }
  }

  /// Ctrl+click on a slider turns it into a text field; `text` replaces its
  /// value and Enter ends the edit.
  void type_into_slider(std::string_view path, std::string_view text) {
    ImGui::GetIO().KeyCtrl = true;
    h.click(item(path).center());
    ImGui::GetIO().KeyCtrl = false;
    h.gui.type(text);
    h.step();
    press_key(ImGuiKey_Enter);
  }
  /// A key of ImGui's own (text editing) goes down in one frame and up in
  /// the next.
  void press_key(ImGuiKey key) {
    h.gui.key(key, true);
    h.step();
    h.gui.key(key, false);
    h.step();
  }

  /// Types into the text field at `path` (click, characters, one frame).
  void type_into(std::string_view path, std::string_view text) {
    click(path);
    h.gui.type(text);
    h.step();
  }

  /// Tall enough for every section open at once.
  static inline const ImVec2 kDisplay{1280.0f, 2000.0f};
  tarvel::testing::GuiAppHarness h{kDisplay};
};

}  // namespace tarvel::controller_ui::panel_testing
