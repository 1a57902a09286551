// Global hotkeys against a real X server (Xvfb): a key combination and a
// mouse button pressed by another client through XTest fire their actions
// through the desktop-wide hooks.

#include "plugins/hotkey.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "workspace_fixture.hpp"

// Xlib's macros (None, Bool ...) after GoogleTest's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tarvel::plugins {
namespace {

using namespace std::chrono_literals;
using kx::common_qor::HotKeyAction;

constexpr auto kPatience = 30s;

/// Another client: the test's own connection, open for the whole program
/// (Xvfb resets when its last client leaves).
Display* other_client() {
  static Display* d = XOpenDisplay(nullptr);
  return d;
}

struct X11HotkeyFixture : testing::WorkspaceFixture {
  X11HotkeyFixture() {
    app.insert_resource(kx::storage_manager::create_persistent("global_keybindings", kx::tarvel::data::GlobalHotKeys{}));
    app.add_plugins(HotkeyPlugin{});  // the desktop's hooks
    collect<HotKeyEvent>();
    frame();
  }

  /// Injects, then runs frames until an action fires; injects again when
  /// nothing came for a while (the hooks may not have been watching yet).
  std::vector<HotKeyEvent> fire(const std::function<void(Display*)>& inject) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      inject(other_client());
      XSync(other_client(), False);
      const auto retry = std::chrono::steady_clock::now() + 200ms;
      while (std::chrono::steady_clock::now() < retry) {
        frame();
        if (!collected<HotKeyEvent>().empty()) return take<HotKeyEvent>();
        std::this_thread::sleep_for(2ms);
      }
    }
    return {};
  }
};

TEST(X11Hotkeys, ACombinationAndTheMiddleButtonFromAnotherClientFire) {
  ASSERT_NE(other_client(), nullptr);
  X11HotkeyFixture f;
  auto combination = [](Display* d) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, 0xFFEB /* Super_L */), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, 'e'), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, 'e'), False, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, 0xFFEB), False, CurrentTime);
  };
  // A retry may land in the same frame as an injection seen late: every
  // action that fires is the combination's.
  auto all_back = [](const std::vector<HotKeyEvent>& events) {
    return !events.empty() && std::all_of(events.begin(), events.end(), [](const HotKeyEvent& e) {
      return e.action == HotKeyAction::BackToZiVivaz;
    });
  };
  EXPECT_TRUE(all_back(f.fire(combination)));

  auto middle = [](Display* d) {
    XTestFakeButtonEvent(d, 2, True, CurrentTime);
    XTestFakeButtonEvent(d, 2, False, CurrentTime);
  };
  EXPECT_TRUE(all_back(f.fire(middle)));

  // The listener stops and is joined with its resource.
  f.app.world().remove_resource<HotkeyListener>();
}

}  // namespace
}  // namespace tarvel::plugins
