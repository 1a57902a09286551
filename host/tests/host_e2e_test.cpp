// The real `kelmoxr` under Xvfb with the fake application beside it: start,
// window, hand-over, a hung first instance, start failures, closing, global
// hotkeys and the play-mode mouse channel, all driven from another X client.

#include <gtest/gtest.h>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "host_harness.hpp"
#include "platform_x11/error_trap.hpp"
#include "platform_x11/properties.hpp"
#include "platform_x11/test_client.hpp"

namespace kx::host::test {
namespace {

using platform::x11::ErrorTrap;
using platform::x11::testing::TestClient;

/// Whether `upper` lies above `lower` in the stacking order of the root's
/// children.
bool stackedAbove(TestClient& x, Window upper, Window lower) {
  Window rootRet, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x.dpy(), x.root(), &rootRet, &parent, &children, &count)) return false;
  int upperAt = -1, lowerAt = -1;
  for (unsigned i = 0; i < count; ++i) {  // bottom first
    if (children[i] == upper) upperAt = static_cast<int>(i);
    if (children[i] == lower) lowerAt = static_cast<int>(i);
  }
  if (children) XFree(children);
  return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

std::optional<Geometry> waitForHostWindow(TestClient& x, pid_t pid) {
  std::optional<Geometry> g;
  waitUntil([&] { return (g = hostWindow(x, pid)).has_value(); });
  return g;
}

/// Waits for an event of `type` on `w` (and returns it); other events of the
/// window are dropped on the way.
std::optional<XEvent> waitForXEvent(TestClient& x, Window w, int type, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    XEvent ev;
    while (XCheckWindowEvent(x.dpy(), w, ~0L, &ev))
      if (ev.type == type) return ev;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{ConnectionNumber(x.dpy()), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 100)));
  }
}

const std::vector<std::string> kPluginOrder = {
    "deep_links",  "updater",      "firebase_core", "web_view", "global_hotkeys", "folder_opener",       "permissions",
    "pointer_lock", "screen_info", "share",         "tray",     "url_launcher",   "ZembraSdkPluginCApi", "window_manager"};

TEST(HostStart, ShowsTheWindowAndGivesTheAppExactlyTheArgumentsAfterTheProgramName) {
  TestClient x;
  Installation inst;
  HostProcess host(inst, {"--flag", "two words", "kelmoxr://SteamVR", "\xff\xfe bad", ""},
                   {{"KX_FAKE_APP_URL_SCHEME", "1"}});

  auto start = inst.waitForEvent(host.pid(), "start");
  ASSERT_TRUE(start) << host.err();
  EXPECT_EQ((*start)["args"], Json({"--flag", "two words", "kelmoxr://SteamVR", "", ""}));
  EXPECT_TRUE((*start)["argv_terminated"].get<bool>());
  EXPECT_EQ((*start)["abi"], 1);
  EXPECT_EQ((*start)["plugins"], Json(kPluginOrder));
  EXPECT_EQ((*start)["initial_link"], "kelmoxr://SteamVR");
  EXPECT_EQ((*start)["window_title"], "KelmoXR");

  auto window = waitForHostWindow(x, host.pid());
  ASSERT_TRUE(window) << host.err();
  EXPECT_EQ(window->x, 10);
  EXPECT_EQ(window->y, 10);
  EXPECT_EQ(window->width, 1280);
  EXPECT_EQ(window->height, 720);

  // The URL scheme: a desktop entry that starts this very program, and the
  // desktop's default handler for kelmoxr links.
  auto scheme = inst.waitForEvent(host.pid(), "url_scheme");
  ASSERT_TRUE(scheme);
  EXPECT_TRUE((*scheme)["ok"].get<bool>()) << (*scheme)["error"];
  const std::string entry = readFile(inst.root() / "data" / "applications" / "kelmoxr.desktop");
  EXPECT_NE(entry.find("Exec=\"" + inst.program().string() + "\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/kelmoxr;\n"), std::string::npos) << entry;
  EXPECT_NE(readFile(inst.root() / "config" / "mimeapps.list").find("x-scheme-handler/kelmoxr=kelmoxr.desktop"),
            std::string::npos);
  EXPECT_TRUE(host.running());
}

TEST(HostStart, WindowSizeFollowsTheScreenScale) {
  TestClient x;
  Installation inst;
  HostProcess host(inst, {}, {{"QT_SCALE_FACTOR", "1.5"}});
  auto start = inst.waitForEvent(host.pid(), "start");
  ASSERT_TRUE(start) << host.err();
  EXPECT_EQ((*start)["args"], Json::array());
  auto window = waitForHostWindow(x, host.pid());
  ASSERT_TRUE(window) << host.err();
  EXPECT_EQ(window->x, 15);
  EXPECT_EQ(window->y, 15);
  EXPECT_EQ(window->width, 1920);
  EXPECT_EQ(window->height, 1080);
}

TEST(HostSingleInstance, ASecondLaunchHandsItsLinkToTheFirstAndExitsZero) {
  TestClient x;
  Installation inst;
  HostProcess first(inst, {});
  ASSERT_TRUE(inst.waitForEvent(first.pid(), "start")) << first.err();
  auto window = waitForHostWindow(x, first.pid());
  ASSERT_TRUE(window);
  // Another program's window covers it.
  Window cover = x.create({.x = 100, .y = 100, .width = 400, .height = 300});
  ASSERT_TRUE(stackedAbove(x, cover, window->window));

  HostProcess second(inst, {"kelmoxr://webxr"});
  EXPECT_EQ(second.waitExit(), 0) << second.err();
  auto link = inst.waitForEvent(first.pid(), "link");
  ASSERT_TRUE(link);
  EXPECT_EQ((*link)["link"], "kelmoxr://webxr");
  EXPECT_TRUE(inst.records(second.pid()).empty());
  // The running instance came to the front.
  EXPECT_TRUE(waitUntil([&] { return stackedAbove(x, window->window, cover); }));

  // Links arrive in order, one per launch.
  HostProcess third(inst, {"--other", "KELMOXR://steamvr?x=1"});
  EXPECT_EQ(third.waitExit(), 0) << third.err();
  link = inst.waitForEvent(first.pid(), "link", 2);
  ASSERT_TRUE(link);
  EXPECT_EQ((*link)["link"], "KELMOXR://steamvr?x=1");
  EXPECT_TRUE(first.running());
}

TEST(HostSingleInstance, AHungFirstInstanceDoesNotBlockANewStart) {
  TestClient x;
  Installation inst;
  HostProcess first(inst, {});
  ASSERT_TRUE(inst.waitForEvent(first.pid(), "start")) << first.err();
  first.signal(SIGSTOP);

  HostProcess next(inst, {"kelmoxr://webxr"});
  auto start = inst.waitForEvent(next.pid(), "start");
  ASSERT_TRUE(start) << next.err();
  EXPECT_EQ((*start)["args"], Json({"kelmoxr://webxr"}));
  EXPECT_TRUE(waitForHostWindow(x, next.pid()));
  EXPECT_NE(next.err().find("did not take the launch over"), std::string::npos) << next.err();

  // The new instance now answers later launches.
  HostProcess later(inst, {"kelmoxr://steamvr"});
  EXPECT_EQ(later.waitExit(), 0) << later.err();
  auto link = inst.waitForEvent(next.pid(), "link");
  ASSERT_TRUE(link);
  EXPECT_EQ((*link)["link"], "kelmoxr://steamvr");
  first.signal(SIGKILL);
}

TEST(HostStart, AFailedStartReportsAndExitsNonZeroAndLeavesLaterLaunchesAlone) {
  struct Case {
    const char* name;
    bool withApp;
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    const char* report;
  };
  const std::vector<Case> cases = {
      {"no application library", false, {}, {}, "cannot load the application"},
      {"entry point fails at once", true, {{"KX_FAKE_APP_FAIL", "sync"}}, {}, "the fake application failed at once"},
      {"start-up fails later", true, {{"KX_FAKE_APP_FAIL", "async"}}, {}, "the fake application failed later"},
      {"entry point throws", true, {{"KX_FAKE_APP_FAIL", "throw"}}, {}, "the fake application threw"},
      {"no runtime folder", true, {}, {"XDG_RUNTIME_DIR"}, "XDG_RUNTIME_DIR is not set"},
  };
  TestClient x;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation inst(c.withApp);
    {
      HostProcess failing(inst, {"kelmoxr://webxr"}, c.env, c.unset);
      EXPECT_EQ(failing.waitExit(), 1);
      EXPECT_NE(failing.err().find(c.report), std::string::npos) << failing.err();
      EXPECT_NE(failing.err().find("KelmoXR could not start"), std::string::npos) << failing.err();
    }
    if (!c.withApp || !c.unset.empty()) continue;
    // The failed process is gone, so the next launch starts rather than
    // handing over to it.
    HostProcess next(inst, {});
    EXPECT_TRUE(inst.waitForEvent(next.pid(), "start")) << next.err();
  }
}

TEST(HostWindow, ClosingTheWindowEndsTheProgram) {
  TestClient x;
  for (bool preventClose : {false, true}) {
    SCOPED_TRACE(preventClose ? "prevent-close" : "plain");
    Installation inst;
    std::map<std::string, std::string> env;
    if (preventClose) env["KX_FAKE_APP_PREVENT_CLOSE"] = "1";
    HostProcess host(inst, {}, env);
    auto window = waitForHostWindow(x, host.pid());
    ASSERT_TRUE(window) << host.err();
    requestClose(x, window->window);
    EXPECT_EQ(host.waitExit(), 0) << host.err();
    EXPECT_EQ(inst.events(host.pid(), "close_requested").size(), preventClose ? 1u : 0u);
  }
}

TEST(GlobalHotkeys, AGrabbedCombinationPressedByAnotherClientReachesTheApp) {
  TestClient x;
  Display* d = x.dpy();
  // Another program holds Control+F8 already.
  TestClient other;
  {
    ErrorTrap trap(other.dpy());
    XGrabKey(other.dpy(), XKeysymToKeycode(other.dpy(), XK_F8), ControlMask, other.root(), False, GrabModeAsync,
             GrabModeAsync);
    ASSERT_EQ(trap.sync(), 0);
  }

  Installation inst;
  // Control+F7 by keysym, Shift+Alt+F5 by USB usage, Control+F8 (taken).
  HostProcess host(inst, {}, {{"KX_FAKE_APP_HOTKEYS", "keysym:ffc4:control,usage:0007003e:shift+alt,keysym:ffc5:control"}});
  auto third = inst.waitForEvent(host.pid(), "hotkey_registered", 3);
  ASSERT_TRUE(third) << host.err();
  auto registered = inst.events(host.pid(), "hotkey_registered");
  EXPECT_TRUE(registered[0]["ok"].get<bool>()) << registered[0]["error"];
  EXPECT_TRUE(registered[1]["ok"].get<bool>()) << registered[1]["error"];
  EXPECT_FALSE(registered[2]["ok"].get<bool>());
  EXPECT_EQ(registered[2]["error"], "another program holds the hotkey");

  key(x, XK_Control_L, true);
  key(x, XK_F7, true);
  key(x, XK_F7, false);
  key(x, XK_Control_L, false);
  auto first = inst.waitForEvent(host.pid(), "hotkey");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["index"], 0);

  // With Num Lock on, the combination still counts.
  key(x, XK_Num_Lock, true);
  key(x, XK_Num_Lock, false);
  key(x, XK_Shift_L, true);
  key(x, XK_Alt_L, true);
  key(x, XK_F5, true);
  key(x, XK_F5, false);
  key(x, XK_Alt_L, false);
  key(x, XK_Shift_L, false);
  key(x, XK_Num_Lock, true);
  key(x, XK_Num_Lock, false);
  auto second = inst.waitForEvent(host.pid(), "hotkey", 2);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["index"], 1);
  EXPECT_EQ(inst.events(host.pid(), "hotkey").size(), 2u);

  // "Unregister all" released the grabs: this client may take them now.
  ASSERT_TRUE(inst.waitForEvent(host.pid(), "hotkeys_unregistered"));
  ErrorTrap trap(d);
  XGrabKey(d, XKeysymToKeycode(d, XK_F7), ControlMask, x.root(), False, GrabModeAsync, GrabModeAsync);
  XGrabKey(d, XKeysymToKeycode(d, XK_F5), ShiftMask | Mod1Mask, x.root(), False, GrabModeAsync, GrabModeAsync);
  EXPECT_EQ(trap.sync(), 0);
  XUngrabKey(d, AnyKey, AnyModifier, x.root());
  XSync(d, False);
}

TEST(PlayModeChannel, TheGrabDeliversButtonAndWheelRecordsAndIsReleasedOnCancel) {
  TestClient x;
  Display* d = x.dpy();
  // A window of another program, away from the host's window.
  Window target = x.create({.x = 1500, .y = 850, .width = 200, .height = 150});
  XSelectInput(d, target, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask | ExposureMask);
  XSync(d, False);

  Installation inst;
  HostProcess host(inst, {}, {{"KX_FAKE_APP_PLAYMODE", "8"}});
  ASSERT_TRUE(inst.waitForEvent(host.pid(), "play_mode_listening")) << host.err();
  ASSERT_TRUE(waitForHostWindow(x, host.pid()));

  // Movement still reaches the window under the pointer.
  XTestFakeMotionEvent(d, -1, 1600, 900, CurrentTime);
  XSync(d, False);
  EXPECT_TRUE(waitForXEvent(x, target, MotionNotify));

  click(x, 1);  // left
  click(x, 4);  // wheel, one notch away from the user
  click(x, 5);  // wheel, one notch towards the user
  click(x, 8);  // back
  click(x, 9);  // forward
  click(x, 6);  // horizontal wheel: not taken
  auto passed = waitForXEvent(x, target, ButtonPress);
  ASSERT_TRUE(passed);
  // The first press the window sees is the horizontal wheel's: every earlier
  // one was swallowed.
  EXPECT_EQ(passed->xbutton.button, 6u);

  ASSERT_TRUE(inst.waitForEvent(host.pid(), "play_mode_cancelled")) << host.err();
  const auto events = inst.events(host.pid(), "play_mode");
  const std::vector<Json> expected = {
      {{"type", "button"}, {"type_type", "QString"}, {"button", 0}, {"button_type", "int"}, {"pressed", true}, {"pressed_type", "bool"}},
      {{"type", "button"}, {"type_type", "QString"}, {"button", 0}, {"button_type", "int"}, {"pressed", false}, {"pressed_type", "bool"}},
      {{"type", "wheel"}, {"type_type", "QString"}, {"deltaY", -100.0}, {"deltaY_type", "double"}},
      {{"type", "wheel"}, {"type_type", "QString"}, {"deltaY", 100.0}, {"deltaY_type", "double"}},
      {{"type", "button"}, {"type_type", "QString"}, {"button", 3}, {"button_type", "int"}, {"pressed", true}, {"pressed_type", "bool"}},
      {{"type", "button"}, {"type_type", "QString"}, {"button", 3}, {"button_type", "int"}, {"pressed", false}, {"pressed_type", "bool"}},
      {{"type", "button"}, {"type_type", "QString"}, {"button", 4}, {"button_type", "int"}, {"pressed", true}, {"pressed_type", "bool"}},
      {{"type", "button"}, {"type_type", "QString"}, {"button", 4}, {"button_type", "int"}, {"pressed", false}, {"pressed_type", "bool"}},
  };
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(events[i]["value"], expected[i]) << i;

  // After the cancel a click reaches the window again, and the buttons are
  // free for another client to grab.
  click(x, 1);
  auto after = waitForXEvent(x, target, ButtonPress);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->xbutton.button, 1u);
  ErrorTrap trap(d);
  XGrabButton(d, 1, AnyModifier, x.root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None);
  EXPECT_EQ(trap.sync(), 0);
  XUngrabButton(d, 1, AnyModifier, x.root());
  XSync(d, False);
  EXPECT_EQ(inst.events(host.pid(), "play_mode").size(), expected.size());
}

}  // namespace
}  // namespace kx::host::test
