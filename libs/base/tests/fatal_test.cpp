#include "base/fatal.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

TEST(Fatal, ReportForm) {
  EXPECT_EQ(kx::fatal_report("main", 4242, "src/main.rs", 12, 5, "boom"),
            "\nthread 'main' (4242) panicked at src/main.rs:12:5:\nboom\n");
}

TEST(FatalDeathTest, ExitsWith101AndReportsPanicked) {
  EXPECT_EXIT(kx::fatal("storage folder missing"), testing::ExitedWithCode(101),
              "\nthread '.*' \\([0-9]+\\) panicked at .*fatal_test.cpp:[0-9]+:[0-9]+:\nstorage folder missing");
}

TEST(FatalDeathTest, UncaughtExceptionGoesThroughTheReport) {
  EXPECT_EXIT(
      {
        kx::install_fatal_handlers();
        std::thread t([] {
          kx::set_thread_name("worker");
          throw std::runtime_error("bad state");
        });
        t.join();
      },
      testing::ExitedWithCode(101), "thread 'worker' \\([0-9]+\\) panicked at .*\nbad state");
}
