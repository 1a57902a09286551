#include <gtest/gtest.h>

#include <X11/Xlib.h>
#undef None  // Xlib macros clash with googletest names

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
