#include <gtest/gtest.h>

#include "platform_x11/error_trap.hpp"
#include "platform_x11/properties.hpp"
#include "platform_x11/test_client.hpp"

namespace kx::platform::x11 {
namespace {

TEST(ErrorTrap, RecordsTheFirstErrorInsteadOfEndingTheProcess) {
  testing::TestClient client;
  Display* d = client.dpy();
  Window w = client.create({.map = false});
  client.destroy(w);
  ErrorTrap outer(d);
  {
    ErrorTrap inner(d);
    XMapWindow(d, w);
    EXPECT_EQ(inner.sync(), BadWindow);
    XResizeWindow(d, w, 0, 0);  // BadValue, but the first error stays
    EXPECT_EQ(inner.sync(), BadWindow);
    inner.clear();
    EXPECT_EQ(inner.sync(), 0);
  }
  // The inner trap took its errors; the outer one saw none.
  EXPECT_EQ(outer.sync(), 0);
  EXPECT_STREQ(error_name(BadWindow), "BadWindow");
}

TEST(Properties, TitleAndLongLists) {
  testing::TestClient client;
  Window w = client.create({.map = false});
  EXPECT_EQ(window_title(client.dpy(), w), "");
  XStoreName(client.dpy(), w, "legacy name");
  EXPECT_EQ(window_title(client.dpy(), w), "legacy name");
  client.set_title(w, "Bücher – Übersicht");  // UTF-8 wins over WM_NAME
  EXPECT_EQ(window_title(client.dpy(), w), "Bücher – Übersicht");

  EXPECT_FALSE(long_property(client.dpy(), w, client.atom("_NET_WM_PID"), XA_CARDINAL));
  client.set_cardinal(w, "_NET_WM_PID", 4242);
  auto pid = long_property(client.dpy(), w, client.atom("_NET_WM_PID"), XA_CARDINAL);
  ASSERT_TRUE(pid);
  EXPECT_EQ(*pid, std::vector<unsigned long>{4242});
  // Another type than asked for is no value.
  EXPECT_FALSE(long_property(client.dpy(), w, client.atom("_NET_WM_PID"), XA_WINDOW));
  client.destroy(w);
}

}  // namespace
}  // namespace kx::platform::x11
