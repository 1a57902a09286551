#pragma once
// What the workspace screens' tests share: the services on the native
// library and the scripted renderer, the glasses of the tests, monitors made
// up for a test, real virtual desktops on the test's X server, and a
// scripted renderer connected to the renderer link that records what it
// receives.

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include "renderer_link.hpp"
#include "screen_testing.hpp"

namespace kx::app::test {

namespace wt = bridge::rendering_window_type;

inline RenderingWindow displayWindow(std::uint32_t id, const QString& name, std::uint32_t w, std::uint32_t h,
                                     float rate = 60, bool primary = false) {
  RenderingWindow out;
  out.id = id;
  out.name = "OUT-" + std::to_string(id);
  out.friendlyName = name.toStdString();
  out.width = w;
  out.height = h;
  out.windowType = wt::Display{0, rate, primary};
  return out;
}

inline RenderingWindow pickedWindow(std::uint32_t id, const QString& name, std::uint32_t w, std::uint32_t h) {
  RenderingWindow out = displayWindow(id, name, w, h);
  out.windowType = wt::PickedTarget{true};
  return out;
}

/// A left click in the middle of `w`.
inline void tap(QWidget* w) {
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.start());
    bridge().selectedDevice.set(glasses);
  }

  BridgeService& bridge() { return s.h.services->bridge; }
  ZiVivazService& z() { return s.h.services->ziVivaz; }
  StorageService& storage() { return s.h.services->storage; }
  VirtualDisplayService& displays() { return s.h.services->virtualDisplays; }
  ScreenContext& ctx() { return *s.context; }

  /// Runs the event loop until every call to the native library made so
  /// far has been answered.
  bool drain() { return s.settle([] { return ExternalWaits::count() == 0; }); }

  /// The X server's own output, where the glasses show (as listed now).
  RenderingWindow glassesOutput() {
    EXPECT_TRUE(s.settle([&] { return !bridge().availableMonitors.get().empty(); }));
    return bridge().availableMonitors.get().front();
  }

  /// Adds a real virtual desktop and waits until the monitor list has it.
  RenderingWindow addDesktop(const QString& name, std::uint32_t w = 1920, std::uint32_t h = 1080) {
    auto added = s.h.await(displays().addVirtualDisplay(VirtualDisplayConfig{w, h, 110, false, 60, name.toStdString()},
                                                        false, false));
    if (!added || !*added || !**added) {
      ADD_FAILURE() << "no display added";
      return {};
    }
    RenderingWindow window = ***added;
    EXPECT_TRUE(s.settle([&] {
      for (const auto& m : bridge().availableMonitors.get())
        if (m.id == window.id) return true;
      return false;
    }));
    return window;
  }

  /// A scripted renderer connected to the renderer link, for the glasses.
  void connectRenderer() { EXPECT_TRUE(renderer.connect(glasses, std::chrono::seconds(20))); }

  ScreenHarness s;
  RendererLink renderer{s};
  const ArDevice glasses{"glasses-1", "Air 2", "Xreal", 0x3318, 0x0424, bridge::ar_device_type::Xreal{}};
};

}  // namespace kx::app::test
