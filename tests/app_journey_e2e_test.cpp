// A new user's whole way through the real `kelmoxr`, under Xvfb with a
// window manager (openbox), driven from outside as a person drives it:
// pointer clicks, the wheel and keys through XTest at the places the window
// shows. It starts without the USB udev rules and with empty folders, goes
// through the permission gate, home, every dashboard card, every settings
// page, the workspace set-ups, game mode and the WebXR browser, and comes
// back by each page's back arrow (the browser by its close button),
// checking the page after every step. One screenshot per page lands in the
// build tree's Testing/journey folder.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <utility>

#include <QImage>

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "app_host_harness.hpp"
#include "support/x11_desktop.hpp"

namespace kx::host::test {
namespace {

namespace xt = platform::x11_test;

/// openbox on the test's X server, for as long as it lives.
class WindowManager {
 public:
  explicit WindowManager(const fs::path& home) {
    fs::create_directories(home);
    std::vector<std::string> env = child_environment({{{"HOME", home.string()}}}, {});
    CStringArray envp(std::move(env));
    CStringArray argv({"openbox", "--sm-disable"});
    if (posix_spawnp(&pid_, "openbox", nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~WindowManager() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  /// The manager has taken the screen (it names itself on the root window).
  bool waitRunning(TestClient& x) const {
    return pid_ > 0 && waitUntil([&] {
             Atom type = None;
             int format = 0;
             unsigned long count = 0, after = 0;
             unsigned char* data = nullptr;
             XGetWindowProperty(x.dpy(), x.root(), x.atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW,
                                &type, &format, &count, &after, &data);
             if (data) XFree(data);
             return count == 1;
           });
  }

 private:
  pid_t pid_ = -1;
};

/// The name of the X server's first output: how the list of desktops names
/// it.
std::string firstOutputName(Display* d) {
  XRRScreenResources* res = XRRGetScreenResources(d, DefaultRootWindow(d));
  if (!res || res->noutput < 1) return {};
  XRROutputInfo* info = XRRGetOutputInfo(d, res, res->outputs[0]);
  std::string name = info && info->name ? std::string(info->name, static_cast<std::size_t>(info->nameLen)) : "";
  if (info) XRRFreeOutputInfo(info);
  XRRFreeScreenResources(res);
  return name;
}

/// The window as the screen shows it, window manager's frame included.
QImage grab(TestClient& x, const Geometry& window) {
  constexpr int kFrame = 30;  // room for the title bar and borders
  const int screenW = DisplayWidth(x.dpy(), DefaultScreen(x.dpy()));
  const int screenH = DisplayHeight(x.dpy(), DefaultScreen(x.dpy()));
  const int left = std::max(0, window.x - kFrame), top = std::max(0, window.y - kFrame);
  const int width = std::min(screenW - left, window.width + 2 * kFrame);
  const int height = std::min(screenH - top, window.height + 2 * kFrame);
  XImage* shot = XGetImage(x.dpy(), x.root(), left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                           AllPlanes, ZPixmap);
  if (!shot) return {};
  QImage image(width, height, QImage::Format_RGB32);
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) image.setPixel(col, row, XGetPixel(shot, col, row) & 0xFFFFFF);
  XDestroyImage(shot);
  return image;
}

/// The window once it has been drawn: two looks a moment apart agree, and
/// differ from `previous` (the last page's picture) unless `samePage`.
QImage drawnWindow(TestClient& x, const Geometry& window, const QImage& previous, bool samePage) {
  QImage image = grab(x, window), before;
  auto looked = std::chrono::steady_clock::now();
  waitUntil(
      [&] {
        if (std::chrono::steady_clock::now() - looked < 150ms) return false;
        before = std::exchange(image, grab(x, window));
        looked = std::chrono::steady_clock::now();
        return image == before && (samePage || image != previous);
      },
      20s);
  return image;
}

/// The walk: waits for pages, clicks what they show, scrolls to what is
/// out of sight, and photographs each page.
class Journey : public UiWalk {
 public:
  Journey(TestClient& client, Product& p, pid_t host) : UiWalk(client, p), host_(host) {}

  /// Waits for `page` at `depth` showing `button`, checks that a pushed page
  /// offers the way back and a first page does not, and photographs it.
  void at(const std::string& page, int depth, const std::string& button) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(waitFor(page, depth, button));
    EXPECT_EQ(shown.buttons.contains("Back") || shown.buttons.contains("\u2715"), depth > 1)
        << page << " at depth " << depth << ": " << shown.line;
    auto window = hostWindow(x, host_);
    ASSERT_TRUE(window);
    lastShot_ = drawnWindow(x, *window, lastShot_, page == lastPage_);
    lastPage_ = page;
    char name[160];
    std::snprintf(name, sizeof name, "%02d-%s.png", ++shots_, page.c_str());
    fs::create_directories(KX_JOURNEY_SHOTS);
    EXPECT_TRUE(lastShot_.save(QString::fromStdString((fs::path(KX_JOURNEY_SHOTS) / name).string()), "PNG")) << name;
  }

  /// Brings `label` into sight by turning the wheel over the page, down
  /// first, then up.
  void reveal(const std::string& label) {
    for (unsigned wheel : {5u, 4u}) {
      for (int turn = 0; turn < 12 && !shown.buttons.contains(label); ++turn) {
        auto window = hostWindow(x, host_);
        ASSERT_TRUE(window);
        XTestFakeMotionEvent(x.dpy(), -1, window->x + window->width / 2, window->y + window->height / 2,
                             CurrentTime);
        kx::host::test::click(x, wheel);
        const std::string before = shown.line;
        waitUntil([&] {
          auto s = lastShown(product.logText());
          if (s && s->line != before) shown = *s;
          return s && s->line != before;
        },
                  2s);
      }
    }
    ASSERT_TRUE(shown.buttons.contains(label)) << "\"" << label << "\" never comes into sight: " << shown.line;
  }

  /// Opens `button`'s page, checks it, and comes back by its back arrow.
  void visit(const std::string& button, const std::string& page, const std::string& from, int depth,
             const std::string& fromButton, const std::function<void()>& onPage = {}) {
    SCOPED_TRACE(button);
    reveal(button);
    press(button);
    at(page, depth + 1, "Back");
    if (onPage) onPage();
    press("Back");
    at(from, depth, fromButton);
  }

 private:
  pid_t host_;
  int shots_ = 0;
  QImage lastShot_;
  std::string lastPage_;
};

TEST(Journey, ANewUserWalksEveryScreenAndComesBackByTheBackArrow) {
  TestClient x;
  xt::prepare_desktop(xt::test_display(), 1920, 1080);
  fs::remove_all(KX_JOURNEY_SHOTS);  // this run's pictures only
  Product product;
  WindowManager wm(product.root() / "wm-home");
  ASSERT_TRUE(wm.waitRunning(x)) << "openbox did not start";

  // A new user: empty folders, and no USB udev rules installed.
  HostProcess host(product.inst(), {}, product.walkEnv(false));
  ASSERT_TRUE(waitUntil([&] { return hostWindow(x, host.pid()).has_value(); }, 120s)) << host.err();
  Journey walk(x, product, host.pid());

  // The gate lets the new user through to the app information.
  walk.at("AppInfoView", 1, "Continue");
  walk.press("Continue");
  walk.at("HomeView", 1, "Try Without Glasses");
  EXPECT_TRUE(walk.shown.buttons.contains("Install/Update USB Udev Rules")) << walk.shown.line;

  // Every settings page, and back.
  walk.press("Settings");
  walk.at("SettingsView", 2, "Back");
  walk.visit("Manage Hotkeys", "ManageHotkey", "SettingsView", 2, "Back");
  walk.visit("View License", "LicensePage", "SettingsView", 2, "Back");
  walk.visit("GPU Backend for ZiVivaz", "ZiVivazGpuSettingsView", "SettingsView", 2, "Back");
  walk.visit("Detect USB Devices", "DetectUsbView", "SettingsView", 2, "Back");
  walk.visit("Hand Gestures", "HandGestureSettingsView", "SettingsView", 2, "Back");
  // Checking for updates without an update feed says so.
  walk.reveal("Check Update");
  walk.press("Check Update");
  ASSERT_TRUE(waitUntil([&] {
    auto s = lastShown(product.logText());
    return s && s->bar == "Cannot check for updates: no update feed is configured";
  })) << "no message for Check Update: " << lastShown(product.logText())->line;
  walk.at("SettingsView", 2, "Back");
  walk.press("Back");
  walk.at("HomeView", 1, "More");

  // The gamepad server under "More" (game mode's).
  walk.press("More");
  walk.at("MoreDashboard", 2, "Gamepad Server");
  walk.visit("Gamepad Server", "GamepadView", "MoreDashboard", 2, "Gamepad Server");
  walk.press("Back");
  walk.at("HomeView", 1, "Try Without Glasses");

  // Without glasses: every card of the dashboard.
  walk.press("Try Without Glasses");
  walk.at("Dashboard", 1, "Immersive Environment");
  EXPECT_FALSE(walk.shown.buttons.contains("Game Mode")) << walk.shown.line;
  walk.visit("Immersive Environment", "ManageEnvironment", "Dashboard", 1, "Immersive Environment");

  // The WebXR browser closes by its own button.
  walk.press("WebXR Browser");
  walk.at("WebXRView", 2, "\u2715");
  walk.press("\u2715");
  walk.at("Dashboard", 1, "WebXR Browser");

  // The custom set-up, then the quick start: the glasses' display is chosen
  // first, then the set-up shows with its hint and the workspace buttons.
  const std::string custom = "Immersive Workspace \u2013 Custom Setup";
  walk.visit(custom, "ArView", "Dashboard", 1, custom);
  const std::string quick = "Immersive Workspace \u2013 Quick Start";
  walk.press(quick);
  walk.at("ArView", 2, "Refresh");  // the list of desktops for the glasses
  const std::string monitor = firstOutputName(xt::test_display());
  walk.reveal(monitor);
  walk.press(monitor);
  walk.at("ArView", 2, "Launch");
  ASSERT_TRUE(waitUntil([&] {
    auto s = lastShown(product.logText());
    return s && s->bubble;
  })) << "no hint: " << walk.shown.line;
  const Bubble hint = *lastShown(product.logText())->bubble;
  EXPECT_EQ(hint.text, "After setting up, click on button to launch ZiVivaz");
  EXPECT_TRUE(hint.insideWindow()) << "the hint is cut: " << walk.shown.line;
  walk.at("ArView", 2, "Launch");
  // The hint goes with its screen: none over the pages above it.
  walk.visit("Add Desktop", "AddVirtualDisplays", "ArView", 2, "Launch", [&] {
    EXPECT_FALSE(walk.shown.bubble) << walk.shown.line;
    EXPECT_TRUE(walk.shown.buttons.contains("Landscape") && walk.shown.buttons.contains("Vertical"));
    EXPECT_EQ(walk.shown.checked, std::set<std::string>{"Landscape"});
  });
  EXPECT_FALSE(walk.shown.bubble) << "the hint came back: " << walk.shown.line;
  walk.visit("Head tracking", "ImuFilterSelectionView", "ArView", 2, "Launch");
  walk.visit("Immersive", "ManageEnvironment", "ArView", 2, "Launch");
  walk.visit("Hotkeys", "ManageHotkey", "ArView", 2, "Launch");
  walk.visit("Settings", "SettingsView", "ArView", 2, "Launch");
  walk.press("Back");
  walk.at("Dashboard", 1, quick);

  // Game mode needs glasses or a remote device: the remote device, switched
  // on in the settings.
  walk.press("Disconnect");
  walk.at("HomeView", 1, "Settings");
  walk.press("Settings");
  walk.at("SettingsView", 2, "Back");
  walk.reveal("Use Remote Device");
  walk.press("Use Remote Device");
  ASSERT_TRUE(waitUntil([&] {
    auto s = lastShown(product.logText());
    return s && s->checked.contains("Use Remote Device");
  })) << lastShown(product.logText())->line;
  walk.press("Back");
  walk.at("HomeView", 1, "Use With Remote");
  walk.press("Use With Remote");
  ASSERT_TRUE(waitUntil([&] {
    auto s = lastShown(product.logText());
    return s && !s->dialogs.empty() && s->buttons.contains("Ok");
  })) << lastShown(product.logText())->line;
  walk.shown = *lastShown(product.logText());
  walk.press("Ok");
  walk.at("Dashboard", 1, "Game Mode");
  walk.visit("Game Mode", "GamingModeView", "Dashboard", 1, "Game Mode");

  // Esc and the mouse's back button leave a page as its arrow does.
  walk.press("Immersive Environment");
  walk.at("ManageEnvironment", 2, "Back");
  key(x, XK_Escape, true);
  key(x, XK_Escape, false);
  walk.at("Dashboard", 1, "Immersive Environment");
  walk.press("Immersive Environment");
  walk.at("ManageEnvironment", 2, "Back");
  kx::host::test::click(x, 8);  // the mouse's back button, over the page
  walk.at("Dashboard", 1, "Immersive Environment");

  closeHost(x, host);
}

}  // namespace
}  // namespace kx::host::test
