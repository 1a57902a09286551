// The monitor listing, virtual displays and the picker against a real X
// server: an Xvfb with a 4096x2160 framebuffer whose desktop each test
// shapes with RandR (1920x1080 unless it says otherwise).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform_monitors/monitors.hpp"
// Xlib's macros (None, Bool ...) after GoogleTest's headers.
#include "support/x11_desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace kx::platform {
namespace {

using namespace std::chrono_literals;
using namespace kx::platform::x11_test;
using ::testing::HasSubstr;

constexpr auto kPatience = 30s;

class X11Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    prepare_desktop(d(), 1920, 1080);
  }
  void TearDown() override { prepare_desktop(d(), 1920, 1080); }
  Display* d() { return test_display(); }
  std::vector<ServerMonitor> ours() { return virtual_display_monitors(d()); }
};

TEST_F(X11Desktop, ListingMatchesTheServer) {
  struct Case {
    int x, y;
    bool primary;
  };
  for (Case c : {Case{0, 0, true}, Case{100, 50, false}, Case{640, 0, true}}) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " primary " << c.primary);
    prepare_desktop(d(), 1920, 1080, c.x, c.y, c.primary);
    auto listed = RandrMonitors().list();
    std::vector<ServerMonitor> server;
    for (auto& m : server_monitors(d()))
      if (m.automatic) server.push_back(m);
    ASSERT_EQ(listed.size(), server.size());
    ASSERT_FALSE(listed.empty());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      ASSERT_EQ(server[i].outputs.size(), 1u);
      EXPECT_EQ(listed[i].id, server[i].outputs[0]);
      EXPECT_EQ(listed[i].name, server[i].name);
      EXPECT_EQ(listed[i].friendly_name, server[i].name);  // Xvfb's output has no EDID
      EXPECT_EQ(listed[i].x, server[i].x);
      EXPECT_EQ(listed[i].y, server[i].y);
      EXPECT_EQ(listed[i].width, static_cast<unsigned>(server[i].width));
      EXPECT_EQ(listed[i].height, static_cast<unsigned>(server[i].height));
      EXPECT_EQ(listed[i].is_primary, server[i].primary);
      EXPECT_EQ(listed[i].rotation, 0.0f);
      EXPECT_NEAR(listed[i].refresh_rate, 60.0f, 0.01f);
    }
    EXPECT_EQ(listed[0].x, c.x);
    EXPECT_EQ(listed[0].y, c.y);
    EXPECT_EQ(listed[0].is_primary, c.primary);
  }
}

TEST_F(X11Desktop, VirtualDisplaysAreRandrMonitorsOverAGrownScreen) {
  RandrMonitors host;
  auto first = host.add({1024, 768, 75, "Virtual Desktop 1"});
  ASSERT_TRUE(first) << first.error();
  EXPECT_GT(first->id, kVirtualIdBase);
  EXPECT_EQ(first->friendly_name, "Virtual Desktop 1");
  EXPECT_EQ(first->x, 1920);
  EXPECT_EQ(first->y, 0);
  EXPECT_EQ(first->refresh_rate, 75.0f);

  auto server = ours();
  ASSERT_EQ(server.size(), 1u);
  EXPECT_EQ(server[0].x, 1920);
  EXPECT_EQ(server[0].y, 0);
  EXPECT_EQ(server[0].width, 1024);
  EXPECT_EQ(server[0].height, 768);
  EXPECT_FALSE(server[0].automatic);
  EXPECT_EQ(screen_size(d()), (Size{2944, 1080}));
  // The area belongs to the screen: what is drawn there can be read back.
  XImage* image = XGetImage(d(), DefaultRootWindow(d()), 2900, 700, 16, 16, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  XDestroyImage(image);

  auto listed = host.list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1], *first);
  EXPECT_EQ(host.ids(), std::vector<std::uint32_t>{first->id});

  auto second = host.add({1024, 768, 60, "Virtual Desktop 2"});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->x, 2944);
  EXPECT_NE(second->id, first->id);
  EXPECT_EQ(screen_size(d()), (Size{3968, 1080}));
  EXPECT_EQ(host.ids(), (std::vector<std::uint32_t>{first->id, second->id}));

  // The remaining display moves into the gap, and the screen shrinks ...
  ASSERT_TRUE(host.remove(first->id));
  ASSERT_EQ(ours().size(), 1u);
  EXPECT_EQ(ours()[0].x, 1920);
  EXPECT_EQ(screen_size(d()), (Size{2944, 1080}));
  // ... and is back to the desktop once the last one is gone.
  ASSERT_TRUE(host.remove(second->id));
  EXPECT_TRUE(ours().empty());
  EXPECT_TRUE(host.ids().empty());
  EXPECT_EQ(screen_size(d()), (Size{1920, 1080}));
  EXPECT_EQ(host.list().size(), 1u);
  // Removing what is not there is no error.
  EXPECT_TRUE(host.remove(second->id));
}

TEST_F(X11Desktop, TallerDisplayGrowsTheScreenDownAndBack) {
  RandrMonitors host;
  auto tall = host.add({800, 1440, 60, "Tall"});
  ASSERT_TRUE(tall) << tall.error();
  EXPECT_EQ(screen_size(d()), (Size{2720, 1440}));
  ASSERT_TRUE(host.remove(tall->id));
  EXPECT_EQ(screen_size(d()), (Size{1920, 1080}));
}

TEST_F(X11Desktop, DisplayBeyondTheServersLimitFailsWithAText) {
  RandrMonitors host;
  struct Case {
    std::uint32_t width, height;
    std::string expect;
  };
  for (const Case& c : {Case{2560, 1080, "at most 4096x2160"}, Case{800, 3000, "at most 4096x2160"},
                        Case{0, 1080, "not possible"}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    auto added = host.add({c.width, c.height, 60, "Too big"});
    ASSERT_FALSE(added);
    EXPECT_THAT(added.error(), HasSubstr(c.expect));
    EXPECT_TRUE(ours().empty());
    EXPECT_EQ(screen_size(d()), (Size{1920, 1080}));
  }
}

// --- the picker ---------------------------------------------------------------------------

/// Runs the picker on its own thread.
class PickerRun {
 public:
  PickerRun() {
    thread_ = std::jthread([this](std::stop_token stop) {
      auto r = X11TargetPicker().pick(stop);
      std::lock_guard lock(mutex_);
      result_ = std::move(r);
      done_ = true;
      cv_.notify_all();
    });
  }
  /// True once the picker is done, within the test's patience.
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return done_; });
  }
  bool done() {
    std::lock_guard lock(mutex_);
    return done_;
  }
  std::optional<PickedTarget> result() {
    std::lock_guard lock(mutex_);
    return result_;
  }
  void stop() { thread_.request_stop(); }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;                     // guarded by mutex_
  std::optional<PickedTarget> result_;    // guarded by mutex_
  std::jthread thread_;
};

/// A picker that holds the pointer, ready for a click; null when none got
/// there within the test's patience. Seeing the grab takes a grab attempt
/// of our own, which makes a picker that tries at that very moment give up:
/// then another one is started.
std::unique_ptr<PickerRun> start_picker(Display* d) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  auto picker = std::make_unique<PickerRun>();
  while (std::chrono::steady_clock::now() < deadline) {
    int r = XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (r == AlreadyGrabbed) return picker;
    if (r == GrabSuccess) XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    if (picker->done()) picker = std::make_unique<PickerRun>();
    std::this_thread::sleep_for(5ms);  // polling interval, not a synchronisation
  }
  return nullptr;
}

void click_at(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
}

TEST_F(X11Desktop, PickedWindowTitleIsAlwaysUtf8) {
  struct Case {
    const char* what;
    std::optional<std::string> net_wm_name;  // UTF8_STRING
    std::optional<std::pair<std::string, const char*>> wm_name;  // bytes, type
    std::string expect;
  };
  const Case cases[] = {
      {"Latin-1 WM_NAME", std::nullopt, std::pair{std::string("Caf\xe9 \xdc" "ber"), "STRING"}, "Caf\u00e9 \u00dcber"},
      {"_NET_WM_NAME first", std::string("Caf\u00e9 \u2603"), std::pair{std::string("Caf\xe9"), "STRING"},
       "Caf\u00e9 \u2603"},
      {"broken UTF8_STRING", std::nullopt, std::pair{std::string("ok\xff\xfe"), "UTF8_STRING"}, "ok\uFFFD\uFFFD"},
      {"broken _NET_WM_NAME", std::string("x\xc3"), std::nullopt, "x\uFFFD"},
  };
  Window root = DefaultRootWindow(d());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    Window w = XCreateWindow(d(), root, 50, 60, 300, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect, &attrs);
    auto set = [&](Atom property, const char* type, const std::string& bytes) {
      XChangeProperty(d(), w, property, XInternAtom(d(), type, False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    };
    if (c.net_wm_name) set(XInternAtom(d(), "_NET_WM_NAME", False), "UTF8_STRING", *c.net_wm_name);
    if (c.wm_name) set(XA_WM_NAME, c.wm_name->second, c.wm_name->first);
    XMapRaised(d(), w);
    XSync(d(), False);

    auto picker = start_picker(d());
    ASSERT_TRUE(picker);
    click_at(d(), 150, 160);
    ASSERT_TRUE(picker->wait());
    auto picked = picker->result();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->id, static_cast<std::uint32_t>(w));
    EXPECT_TRUE(picked->is_window);
    EXPECT_EQ(picked->name, c.expect);
    EXPECT_EQ(picked->size, (std::pair<std::uint32_t, std::uint32_t>{300, 200}));
    EXPECT_EQ(picked->position, (std::pair<std::uint32_t, std::uint32_t>{50, 60}));
    XDestroyWindow(d(), w);
    XSync(d(), False);
  }
}

TEST_F(X11Desktop, ClickOnTheDesktopPicksTheMonitor) {
  auto picker = start_picker(d());
  ASSERT_TRUE(picker);
  click_at(d(), 1000, 500);
  ASSERT_TRUE(picker->wait());
  auto picked = picker->result();
  ASSERT_TRUE(picked);
  EXPECT_FALSE(picked->is_window);
  EXPECT_EQ(picked->id, RandrMonitors().list().at(0).id);
  EXPECT_EQ(picked->size, (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
}

TEST_F(X11Desktop, StoppedPickerGivesUpAndLetsThePointerGo) {
  auto picker = start_picker(d());
  ASSERT_TRUE(picker);
  picker->stop();
  ASSERT_TRUE(picker->wait());
  EXPECT_EQ(picker->result(), std::nullopt);
  EXPECT_EQ(XGrabPointer(d(), DefaultRootWindow(d()), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
            GrabSuccess);
  XUngrabPointer(d(), CurrentTime);
  XSync(d(), False);
}

}  // namespace
}  // namespace kx::platform
