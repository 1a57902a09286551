// Virtual displays are RandR monitors the native library adds to the X
// server the tests run under. Xvfb starts with its screen as large as it
// may ever grow, so the desktop is shrunk to one 1920x1080 output first,
// leaving room to the right for the displays the tests add. The displays a
// test adds outlive it (they are the OS's, like a driver's), so every test
// starts from that desktop again.

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/x11_desktop.hpp"

namespace {

class X11Desktop : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    kx::platform::x11_test::prepare_desktop(kx::platform::x11_test::test_display(), 1920, 1080);
  }
};

class InstallDesktop : public ::testing::Environment {
 public:
  void SetUp() override { ::testing::UnitTest::GetInstance()->listeners().Append(new X11Desktop); }
};

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new InstallDesktop);

}  // namespace
