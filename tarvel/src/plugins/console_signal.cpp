#include "plugins/console_signal.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/fatal.hpp"

namespace tarvel::plugins {
namespace {

std::atomic<int> g_event_fd{-1};

extern "C" void on_console_signal(int) {
  const int saved = errno;
  const int fd = g_event_fd.load();
  std::uint64_t one = 1;
  if (fd >= 0 && ::write(fd, &one, sizeof one) < 0) {
    // Nothing to do in a signal handler; the counter is saturated at worst.
  }
  errno = saved;
}

}  // namespace

tl::expected<void, SignalHandlerError> set_console_signal_handler(std::function<void()> routine) {
  static std::mutex mutex;
  static bool registered = false;  // guarded by mutex
  std::lock_guard lock(mutex);
  if (registered) return tl::unexpected(SignalHandlerError::AlreadyRegistered);
  const int fd = eventfd(0, EFD_CLOEXEC);
  if (fd < 0) return tl::unexpected(SignalHandlerError::SystemError);
  g_event_fd = fd;
  struct sigaction sa {};
  sa.sa_handler = on_console_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigaction(sig, &sa, nullptr) != 0) return tl::unexpected(SignalHandlerError::SystemError);
  }
  registered = true;
  // The handler thread lives as long as the process, like the handler itself.
  std::thread([fd, routine = std::move(routine)] {
    kx::set_thread_name("console-signal");
    for (;;) {
      std::uint64_t count = 0;
      ssize_t n = ::read(fd, &count, sizeof count);
      if (n < 0 && errno == EINTR) continue;
      if (n != sizeof count) return;
      for (std::uint64_t i = 0; i < count; ++i) routine();
    }
  }).detach();
  return {};
}

}  // namespace tarvel::plugins
