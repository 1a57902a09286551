#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform_x11/display.hpp"

#include <X11/extensions/XShm.h>
#include "platform_x11/error_trap.hpp"
#include "platform_x11/properties.hpp"
#include "platform_x11/stop_wake.hpp"
#include "platform_x11/test_client.hpp"

namespace kx::platform::x11 {
namespace {

TEST(ServerGrab, AnotherThreadConnectingWhileTheServerIsHeldWaitsForTheGrabsEnd) {
  using namespace std::chrono_literals;
  DisplayPtr holder = open_display();
  ASSERT_TRUE(holder);
  std::promise<void> grabbed;
  std::atomic<bool> connected{false};
  std::promise<bool> held_alone;
  auto held_alone_result = held_alone.get_future();
  std::thread holding([&] {
    ServerGrab grab(holder.get());
    grabbed.set_value();
    // The other thread tries to connect meanwhile; then an extension call,
    // which takes Xlib's process-wide lock.
    std::this_thread::sleep_for(200ms);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    XShmQueryVersion(holder.get(), &major, &minor, &pixmaps);
    held_alone.set_value(!connected.load());
  });
  grabbed.get_future().wait();
  std::thread connecting([&] { connected = open_display() != nullptr; });
  if (held_alone_result.wait_for(30s) != std::future_status::ready) {
    std::fprintf(stderr, "the grab's holder and a thread connecting wait for each other\n");
    std::_Exit(1);
  }
  EXPECT_TRUE(held_alone_result.get());
  holding.join();
  connecting.join();
  EXPECT_TRUE(connected.load());
}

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

TEST(ErrorTrap, AsksTheServerOnlyWhileRequestsAreUnanswered) {
  testing::TestClient client;
  Display* d = client.dpy();
  Window w = client.create({.map = false});
  client.destroy(w);
  unsigned long after_check = 0;
  {
    ErrorTrap trap(d);
    XMapWindow(d, w);
    auto err = trap.check("mapping");
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("mapping: "), std::string::npos);
    after_check = NextRequest(d);
    // Everything is answered: neither another look nor the end of the trap
    // sends a request.
    EXPECT_EQ(trap.sync(), 0);
  }
  EXPECT_EQ(NextRequest(d), after_check);
}

TEST(ErrorTrap, LogsUnwatchedErrorsOfAMarkedDisplay) {
  testing::TestClient client;
  Window w = client.create({.map = false});
  client.destroy(w);
  DisplayPtr own = open_display();
  ASSERT_TRUE(own);
  log_unwatched_errors(own.get());
  // Without the mark this error would go to Xlib's handler, which ends the
  // process.
  XMapWindow(own.get(), w);
  XSync(own.get(), False);
  ErrorTrap trap(own.get());
  EXPECT_EQ(trap.sync(), 0);
}

TEST(Display, SaysWhyThereIsNone) {
  const std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  ::unsetenv("DISPLAY");
  EXPECT_FALSE(open_display());
  EXPECT_EQ(no_display_text(), "no X display ($DISPLAY is not set)");
  ::setenv("DISPLAY", ":99999", 1);
  EXPECT_FALSE(open_display());
  EXPECT_EQ(no_display_text("for tests"), "cannot open the X display :99999 for tests");
  ::setenv("DISPLAY", saved.c_str(), 1);
}

TEST(Properties, RawTitleAndClientWindow) {
  testing::TestClient client;
  Display* d = client.dpy();
  Window frame = client.create({.map = false});
  const unsigned char latin1[] = {'c', 'a', 'f', 0xE9};
  XChangeProperty(d, frame, XA_WM_NAME, XA_STRING, 8, PropModeReplace, latin1, 4);
  XSync(d, False);
  EXPECT_EQ(window_title_bytes(d, frame), "caf\xC3\xA9");
  // Bytes that are not UTF-8 stay as they are; the display title mends them.
  client.set_title(frame, "ab\xFF");
  EXPECT_EQ(window_title_bytes(d, frame), "ab\xFF");
  EXPECT_NE(window_title(d, frame), "ab\xFF");

  // No WM_STATE anywhere: the window itself.
  EXPECT_EQ(client_window(d, frame), frame);
  Window inner = XCreateSimpleWindow(d, frame, 0, 0, 8, 8, 0, 0, 0);
  Window other = XCreateSimpleWindow(d, frame, 0, 0, 8, 8, 0, 0, 0);
  client.set_cardinal(inner, "WM_STATE", 1);
  XRaiseWindow(d, other);
  XSync(d, False);
  EXPECT_EQ(client_window(d, frame), inner);
  EXPECT_EQ(client_window(d, inner), inner);
  client.destroy(frame);
}

TEST(StopWake, EndsAWaitOnReadingAHangUpOrAStop) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::stop_source source;
  StopWake wake(source.get_token());
  ASSERT_GE(wake.fd(), 0);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  EXPECT_TRUE(wait_readable(fds[0], wake, source.get_token()));
  char c;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
  ::close(fds[1]);
  EXPECT_FALSE(wait_readable(fds[0], wake, source.get_token()));  // hung up
  ::close(fds[0]);

  // Nothing to read: only the stop, from another thread, ends the wait.
  std::jthread stopper([&] { source.request_stop(); });
  EXPECT_TRUE(wait_readable(-1, wake, source.get_token()));
  EXPECT_TRUE(source.stop_requested());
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
