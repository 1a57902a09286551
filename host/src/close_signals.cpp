#include "close_signals.hpp"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/log.hpp"

namespace kx::host {

namespace {

constexpr std::string_view kLog = "kelmoxr";
constexpr std::array kSignals{SIGTERM, SIGINT, SIGHUP};

/// The pipe's write end for the handler; -1 while none is installed.
volatile sig_atomic_t g_write_fd = -1;
struct sigaction g_previous[kSignals.size()];

void on_signal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  if (g_write_fd >= 0) (void)!::write(g_write_fd, &number, 1);
  errno = saved;
}

}  // namespace

CloseSignals::CloseSignals() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    KX_ERROR(kLog, "cannot watch for SIGTERM, SIGINT and SIGHUP: {}", std::strerror(errno));
    return;
  }
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &CloseSignals::drain);
  g_write_fd = pipe_[1];
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
  installed_ = true;
}

CloseSignals::~CloseSignals() {
  if (installed_) {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_write_fd = -1;
  }
  delete notifier_;
  for (int fd : pipe_)
    if (fd >= 0) ::close(fd);
}

void CloseSignals::drain() {
  unsigned char numbers[16];
  for (;;) {
    const ssize_t n = ::read(pipe_[0], numbers, sizeof numbers);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) emit received(numbers[i]);
  }
}

}  // namespace kx::host
