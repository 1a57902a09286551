// What the X server lists, through RandR calls of the test's own (kept apart
// from the Qt code: Xlib's macros clash with its names).

#include <cstddef>

#include "support/x11_desktop.hpp"

std::size_t virtualMonitorsOnTheServer() {
  std::size_t n = 0;
  for (const auto& m : kx::platform::x11_test::server_monitors(kx::platform::x11_test::test_display()))
    if (m.name.rfind("KELMOXR-VIRTUAL-", 0) == 0) ++n;
  return n;
}
