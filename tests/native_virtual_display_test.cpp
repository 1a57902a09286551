// Virtual displays of the shipped native services library are real displays
// of the X server: the control application's calls add them as RandR
// monitors over a grown screen, find them among the OS displays and remove
// them. Runs under an Xvfb with a 4096x2160 framebuffer; each test starts
// from a 1920x1080 desktop.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bridge/native_lib.hpp"
#include "native_calls.hpp"
// Xlib's macros (None, Bool ...) after GoogleTest's and the bridge's headers.
#include "support/x11_desktop.hpp"

namespace kx::bridge {
namespace {

using namespace std::chrono_literals;
using namespace kx::platform::x11_test;
namespace fs = std::filesystem;
using namespace native_test;

class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/kx_native_vd_XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    auto r = wait(NativeLib::instance().init_from_path(KX_NATIVE_LIBRARY, executor()));
    ASSERT_TRUE(r.has_value()) << to_string(r.error());
  }
  void TearDown() override { fs::remove_all(root_); }

 private:
  fs::path root_;
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

class NativeVirtualDisplays : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_desktop(d(), 1920, 1080);
  }
  void TearDown() override { prepare_desktop(d(), 1920, 1080); }
  Display* d() { return test_display(); }
  std::vector<ServerMonitor> ours() { return virtual_display_monitors(d()); }
  static std::optional<RenderingWindow> listed(std::uint32_t id) {
    auto windows = ok(getRenderingWindows());
    auto it = std::find_if(windows.begin(), windows.end(), [&](const RenderingWindow& w) { return w.id == id; });
    if (it == windows.end()) return std::nullopt;
    return *it;
  }
};

TEST_F(NativeVirtualDisplays, AddedDisplayIsAnOsDisplayUntilRemoved) {
  VirtualDisplay displays = ok(VirtualDisplay::newInstance());
  ASSERT_EQ(ok(getRenderingWindows()).size(), 1u);

  auto id = ok(displays.addVirtualDisplay({1024, 768, 110, false, 60, "Virtual Desktop 1"}));
  ASSERT_TRUE(id);
  // The X server has it, right of the desktop, over a grown screen ...
  auto server = ours();
  ASSERT_EQ(server.size(), 1u);
  EXPECT_EQ(server[0].x, 1920);
  EXPECT_EQ(server[0].width, 1024);
  EXPECT_EQ(server[0].height, 768);
  EXPECT_EQ(screen_size(d()), (Size{2944, 1080}));
  // ... and the control application finds it among the OS displays under
  // the id it was given.
  auto window = listed(*id);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->friendlyName, "Virtual Desktop 1");
  EXPECT_EQ(window->x, 1920);
  EXPECT_EQ(window->y, 0);
  EXPECT_EQ(window->width, 1024u);
  EXPECT_EQ(window->height, 768u);
  EXPECT_EQ(window->windowType, RenderingWindowType(rendering_window_type::Display{0, 60, false}));
  EXPECT_EQ(ok(displays.getVirtualDisplayIds()), std::vector<std::uint32_t>{*id});

  auto second = ok(displays.addVirtualDisplay({1024, 768, 110, false, 120, "Work 1"}));
  ASSERT_TRUE(second);
  ASSERT_TRUE(listed(*second));
  EXPECT_EQ(listed(*second)->x, 2944);
  EXPECT_EQ(listed(*second)->windowType, RenderingWindowType(rendering_window_type::Display{0, 120, false}));
  EXPECT_EQ(ok(displays.getVirtualDisplayIds()), (std::vector<std::uint32_t>{*id, *second}));

  (void)ok(displays.removeVirtualDisplay(*id));
  EXPECT_FALSE(listed(*id));
  ASSERT_EQ(ours().size(), 1u);
  (void)ok(displays.removeAllVirtualDisplays());
  EXPECT_TRUE(ours().empty());
  EXPECT_TRUE(ok(displays.getVirtualDisplayIds()).empty());
  EXPECT_EQ(ok(getRenderingWindows()).size(), 1u);
  EXPECT_EQ(screen_size(d()), (Size{1920, 1080}));
}

TEST_F(NativeVirtualDisplays, DisplayTheServerCannotHoldFailsWithItsReason) {
  VirtualDisplay displays = ok(VirtualDisplay::newInstance());
  auto added = wait(displays.addVirtualDisplay({3840, 2160, 110, false, 60, "Virtual Desktop 1"}));
  ASSERT_FALSE(added);
  std::string raw(added.error().raw.begin(), added.error().raw.end());
  EXPECT_NE(raw.find("at most 4096x2160"), std::string::npos) << raw;
  EXPECT_TRUE(ours().empty());
  EXPECT_EQ(ok(getRenderingWindows()).size(), 1u);
  EXPECT_EQ(screen_size(d()), (Size{1920, 1080}));
}

}  // namespace
}  // namespace kx::bridge
