#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#undef None  // Xlib macros clash with googletest names

#include "base/wait_until.hpp"
#include "platform/input_sim.hpp"

using kx::platform::XTestInputSim;

// Runs under Xvfb: the pointer really moves by the relative amount.
TEST(XTestInputSim, MovesThePointerRelatively) {
  auto sim = XTestInputSim::create();
  ASSERT_TRUE(sim) << sim.error();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  Window root = DefaultRootWindow(d);
  XWarpPointer(d, 0L, root, 0, 0, 0, 0, 100, 100);
  XSync(d, False);
  ASSERT_TRUE((*sim)->move_mouse_relative(25, -10));
  int x = 0, y = 0;
  for (int i = 0; i < 100; ++i) {
    Window r, c;
    int wx, wy;
    unsigned mask;
    XQueryPointer(d, root, &r, &c, &x, &y, &wx, &wy, &mask);
    if (x != 100 || y != 100) break;
    XSync(d, False);
  }
  EXPECT_EQ(x, 125);
  EXPECT_EQ(y, 90);
  XCloseDisplay(d);
}

// The size is kept between moves, yet follows the screen when it changes.
TEST(XTestInputSim, DesktopSizeFollowsTheScreen) {
  auto sim = XTestInputSim::create();
  ASSERT_TRUE(sim) << sim.error();
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const int screen = DefaultScreen(d);
  const int width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
  const int mm_width = DisplayWidthMM(d, screen), mm_height = DisplayHeightMM(d, screen);
  using kx::platform::DesktopSize;
  const DesktopSize full{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  EXPECT_EQ((*sim)->desktop_size(), full);
  EXPECT_EQ((*sim)->desktop_size(), full);

  // The screen cannot be smaller than what its CRTC shows: switch that off
  // while the screen is smaller.
  Window root = DefaultRootWindow(d);
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
  ASSERT_NE(res, nullptr);
  ASSERT_GT(res->ncrtc, 0);
  const RRCrtc crtc = res->crtcs[0];
  XRRCrtcInfo* shown = XRRGetCrtcInfo(d, res, crtc);
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(XRRSetCrtcConfig(d, res, crtc, CurrentTime, 0, 0, 0L, RR_Rotate_0, nullptr, 0), RRSetConfigSuccess);

  const DesktopSize smaller{full.width / 2, full.height / 2};
  XRRSetScreenSize(d, root, static_cast<int>(smaller.width), static_cast<int>(smaller.height), mm_width / 2,
                   mm_height / 2);
  XSync(d, False);
  EXPECT_TRUE(kx::wait_until([&] { return (*sim)->desktop_size() == smaller; }, std::chrono::seconds(10)));

  XRRSetScreenSize(d, root, width, height, mm_width, mm_height);
  EXPECT_EQ(XRRSetCrtcConfig(d, res, crtc, CurrentTime, shown->x, shown->y, shown->mode, shown->rotation,
                             shown->outputs, shown->noutput),
            RRSetConfigSuccess);
  XSync(d, False);
  EXPECT_TRUE(kx::wait_until([&] { return (*sim)->desktop_size() == full; }, std::chrono::seconds(10)));
  EXPECT_TRUE((*sim)->move_mouse_to(static_cast<int>(full.width) - 1, 10));
  XRRFreeCrtcInfo(shown);
  XRRFreeScreenResources(res);
  XCloseDisplay(d);
}
