// A thread that outlives `main` may still log while the process exits (the
// renderer leaves its glasses bridge to finish alone). Run as well under
// ThreadSanitizer, which reports the logger's state being torn down under
// the logging thread.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "base/log.hpp"

TEST(LogAtExit, AThreadMayLogWhileTheProcessExits) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A filter and a sink that hold memory of their own, as the programs' do.
    kx::log::set_filter(kx::log::Filter::parse("error,busy::worker=info"));
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    kx::log::set_sink([null](std::string_view line) { (void)!::write(null, line.data(), line.size()); });
    auto* logging = new std::atomic<bool>(false);
    std::thread([logging] {
      for (;;) {
        KX_INFO("busy::worker", "still logging at line {}", __LINE__);
        logging->store(true);
      }
    }).detach();
    while (!logging->load()) std::this_thread::yield();
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
