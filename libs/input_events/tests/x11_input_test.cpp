// The hooks, simulate and simulate_to_window against a real X server (Xvfb):
// input injected by another client through XTest reaches the hooks, the
// pointer really moves, and test windows record the events posted to them.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/wait_until.hpp"
#include "input_events/hooks.hpp"
#include "input_events/simulate.hpp"

// Xlib's macros (None, Bool ...) after GoogleTest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

namespace kx::input_events {
namespace {

using namespace std::chrono_literals;
namespace k = input_event_kind;
namespace b = global_mouse_button;

constexpr auto kPatience = 30s;

/// The test's own connection, open for the whole program: Xvfb resets when
/// its last client leaves.
Display* d() {
  static Display* display = [] {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) throw std::runtime_error("this test runs under an X server ($DISPLAY is not set)");
    Display* opened = XOpenDisplay(name);
    if (!opened) throw std::runtime_error("cannot open the X display");
    return opened;
  }();
  return display;
}

/// The hooks on a thread of their own, keeping what they report.
class HookRecorder {
 public:
  HookRecorder()
      : thread_([this](std::stop_token stop) {
          const HookKind kinds[] = {HookKind::Keyboard, HookKind::Mouse};
          auto result = run_input_hooks(
              [this](const InputEvent& e) {
                std::lock_guard lock(mutex_);
                events_.push_back(e.kind);
              },
              kinds, stop, [this] {
                std::lock_guard lock(mutex_);
                ready_ = true;
                changed_.notify_all();
              });
          std::lock_guard lock(mutex_);
          result_ = std::move(result);
          changed_.notify_all();
        }) {}

  /// Waits until the hooks watch; an empty text then, else why they do not.
  std::string wait_ready() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [&] { return ready_ || result_; }))
      return "the hooks were not ready in time";
    if (ready_) return "";
    return "the hooks ended: " + (*result_ ? std::string("without an error") : result_->error().to_text());
  }

  std::vector<InputEventKind> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  /// Stops the hooks and gives their result.
  tl::expected<void, HookError> stop() {
    thread_.request_stop();
    thread_.join();
    return result_.value_or(tl::expected<void, HookError>{});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<InputEventKind> events_;  // guarded by mutex_
  bool ready_ = false;                  // guarded by mutex_
  std::optional<tl::expected<void, HookError>> result_;  // guarded by mutex_ until joined
  std::jthread thread_;
};

TEST(X11Hooks, SeeWhatAnotherClientInjects) {
  HookRecorder hooks;
  Display* other = d();
  // Once the hooks say they watch, the very first input is seen.
  const std::string not_ready = hooks.wait_ready();
  ASSERT_EQ(not_ready, "");

  XTestFakeKeyEvent(other, 133, True, CurrentTime);  // left Super
  XTestFakeKeyEvent(other, 26, True, CurrentTime);   // E
  XTestFakeKeyEvent(other, 26, False, CurrentTime);
  XTestFakeKeyEvent(other, 133, False, CurrentTime);
  XTestFakeKeyEvent(other, 148, True, CurrentTime);  // the calculator key: not in the vocabulary
  XTestFakeKeyEvent(other, 148, False, CurrentTime);
  XTestFakeButtonEvent(other, 2, True, CurrentTime);
  XTestFakeButtonEvent(other, 2, False, CurrentTime);
  XTestFakeButtonEvent(other, 4, True, CurrentTime);
  XTestFakeButtonEvent(other, 4, False, CurrentTime);
  XTestFakeButtonEvent(other, 9, True, CurrentTime);
  XTestFakeButtonEvent(other, 9, False, CurrentTime);
  XSync(other, False);

  const std::vector<InputEventKind> expected = {
      k::KeyDown{Key::MetaLeft},
      k::KeyDown{Key::KeyE},
      k::KeyUp{Key::KeyE},
      k::KeyUp{Key::MetaLeft},
      k::KeyDown{RawKey{raw_key_code::LinuxXorgKeycode{148}}},
      k::KeyUp{RawKey{raw_key_code::LinuxXorgKeycode{148}}},
      k::ButtonDown{b::Middle{}},
      k::ButtonUp{b::Middle{}},
      k::WheelScroll{0, 1},
      k::ButtonDown{b::Unknown{2}},
      k::ButtonUp{b::Unknown{2}},
  };
  ASSERT_TRUE(wait_until([&] { return hooks.events().size() >= expected.size(); }, kPatience, 2ms))
      << kx::debug(hooks.events());
  EXPECT_EQ(hooks.events(), expected);

  // Pointer moves arrive with where the pointer is. Xvfb now and then has no
  // raw motion for an injected move, so the move is made until one comes.
  hooks.clear();
  int x = 320;
  ASSERT_TRUE(wait_until([&] {
    x = x == 320 ? 321 : 320;
    XTestFakeMotionEvent(other, -1, x, 123, CurrentTime);
    XSync(other, False);
    std::this_thread::sleep_for(5ms);
    return !hooks.events().empty();
  }, kPatience, 2ms));
  const auto moves = hooks.events();
  EXPECT_TRUE(std::all_of(moves.begin(), moves.end(), [](const InputEventKind& e) {
    const auto* move = std::get_if<k::PointerMove>(&e);
    return move && (move->x == 320 || move->x == 321) && move->y == 123;
  })) << kx::debug(moves);
  EXPECT_TRUE(hooks.stop());
}

struct Pointer {
  int x = 0, y = 0;
  unsigned mask = 0;
};
Pointer pointer() {
  Window root, child;
  int wx, wy;
  Pointer p;
  XQueryPointer(d(), DefaultRootWindow(d()), &root, &child, &p.x, &p.y, &wx, &wy, &p.mask);
  return p;
}
bool key_down(int keycode) {
  char keys[32] = {};
  XQueryKeymap(d(), keys);
  return (keys[keycode / 8] >> (keycode % 8)) & 1;
}

TEST(X11Simulate, MovesThePointerAndPressesKeysAndButtons) {
  ASSERT_TRUE(simulate(k::PointerMove{300, 200}));
  EXPECT_TRUE(wait_until([] { return pointer().x == 300 && pointer().y == 200; }, kPatience, 2ms));
  // The far corner: the last column of the desktop.
  const int right = DisplayWidth(d(), DefaultScreen(d())) - 1;
  ASSERT_TRUE(simulate(k::PointerMove{static_cast<double>(right), 0}));
  EXPECT_TRUE(wait_until([&] { return pointer().x == right && pointer().y == 0; }, kPatience, 2ms));

  ASSERT_TRUE(simulate(k::KeyDown{Key::KeyA}));
  EXPECT_TRUE(wait_until([] { return key_down(38); }, kPatience, 2ms));
  ASSERT_TRUE(simulate(k::KeyUp{Key::KeyA}));
  EXPECT_TRUE(wait_until([] { return !key_down(38); }, kPatience, 2ms));

  ASSERT_TRUE(simulate(k::ButtonDown{b::Left{}}));
  EXPECT_TRUE(wait_until([] { return (pointer().mask & Button1Mask) != 0; }, kPatience, 2ms));
  ASSERT_TRUE(simulate(k::ButtonUp{b::Left{}}));
  EXPECT_TRUE(wait_until([] { return (pointer().mask & Button1Mask) == 0; }, kPatience, 2ms));

  EXPECT_FALSE(simulate(k::KeyDown{Key::Function}));
}

/// A mapped top-level window that keeps the events sent to it.
class TestWindow {
 public:
  TestWindow(int x, int y, const char* instance, const char* class_name, const std::string& title) {
    Display* dpy = d();
    XSetWindowAttributes attrs{};
    attrs.event_mask =
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
    window_ = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, 320, 240, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWEventMask, &attrs);
    XClassHint hint{const_cast<char*>(instance), const_cast<char*>(class_name)};
    XSetClassHint(dpy, window_, &hint);
    XChangeProperty(dpy, window_, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XMapWindow(dpy, window_);
    XSync(dpy, False);
    next(MapNotify);
  }
  ~TestWindow() {
    XDestroyWindow(d(), window_);
    XSync(d(), False);
  }
  Window id() const { return window_; }

  /// The next event of `type` sent to this window; a default event (type
  /// 0) when none comes in time.
  XEvent next(int type) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    XEvent ev{};
    while (std::chrono::steady_clock::now() < deadline) {
      if (XCheckTypedWindowEvent(d(), window_, type, &ev)) return ev;
      pollfd fd{ConnectionNumber(d()), POLLIN, 0};
      ::poll(&fd, 1, 50);
    }
    return XEvent{};
  }

 private:
  Window window_;
};

TEST(X11SimulateToWindow, ReachesTheWindowByClassTitleAndHandle) {
  TestWindow target(200, 150, "kx-input-test", "KxInputTest", "KelmoXR Input Test Ünï");
  // Another window titled with the target's class: the class wins.
  TestWindow decoy(600, 150, "kx-decoy", "KxDecoy", "kx-input-test");
  const auto handle = window_target::Handle{target.id()};

  ASSERT_TRUE(simulate_to_window(k::KeyDown{Key::KeyA}, window_target::Name{"kx-input-test"}));
  XEvent press = target.next(KeyPress);
  ASSERT_EQ(press.type, KeyPress);
  EXPECT_EQ(press.xkey.keycode, 38u);
  EXPECT_TRUE(press.xkey.send_event);

  ASSERT_TRUE(simulate_to_window(k::KeyUp{Key::AltGr}, window_target::Name{"input test ÜNÏ"}));
  XEvent release = target.next(KeyRelease);
  ASSERT_EQ(release.type, KeyRelease);
  EXPECT_EQ(release.xkey.keycode, 108u);

  ASSERT_TRUE(simulate_to_window(k::ButtonDownAt{b::Left{}, 10, 20}, handle));
  XEvent button = target.next(ButtonPress);
  ASSERT_EQ(button.type, ButtonPress);
  EXPECT_EQ(button.xbutton.button, 1u);
  EXPECT_EQ(button.xbutton.x, 10);
  EXPECT_EQ(button.xbutton.y, 20);
  EXPECT_EQ(button.xbutton.x_root, 210);
  EXPECT_EQ(button.xbutton.y_root, 170);

  ASSERT_TRUE(simulate_to_window(k::PointerMove{205, 157}, handle));
  XEvent motion = target.next(MotionNotify);
  ASSERT_EQ(motion.type, MotionNotify);
  EXPECT_EQ(motion.xmotion.x, 5);
  EXPECT_EQ(motion.xmotion.y, 7);

  XWarpPointer(d(), 0L, DefaultRootWindow(d()), 0, 0, 0, 0, 250, 170);
  XSync(d(), False);
  ASSERT_TRUE(simulate_to_window(k::WheelScroll{0, -1}, handle));
  XEvent wheel = target.next(ButtonPress);
  ASSERT_EQ(wheel.type, ButtonPress);
  EXPECT_EQ(wheel.xbutton.button, 5u);
  EXPECT_EQ(wheel.xbutton.x, 50);
  EXPECT_EQ(wheel.xbutton.y, 20);

  EXPECT_FALSE(simulate_to_window(k::KeyDown{Key::KeyA}, window_target::Name{"no window has this name"}));
  EXPECT_FALSE(simulate_to_window(k::KeyDown{Key::KeyA}, window_target::Handle{0x7FFFFFFF}));
}

TEST(X11SimulateToWindow, AWindowThatClosedIsAnErrorNotACrash) {
  Window gone = 0;
  {
    TestWindow w(10, 10, "kx-gone", "KxGone", "Gone soon");
    gone = w.id();
  }
  EXPECT_FALSE(simulate_to_window(k::KeyDown{Key::KeyA}, window_target::Handle{gone}));
  EXPECT_FALSE(simulate_to_window(k::PointerMove{1, 1}, window_target::Handle{gone}));
}

}  // namespace
}  // namespace kx::input_events
