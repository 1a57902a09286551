#include "platform_x11/stop_wake.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kx::platform::x11 {

StopWake::StopWake(std::stop_token stop) : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  callback_.emplace(std::move(stop), Wake{fd_});
}

StopWake::~StopWake() {
  callback_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void StopWake::Wake::operator()() const {
  if (fd < 0) return;
  std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

bool wait_readable(int fd, const StopWake& wake, const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    pollfd fds[2];
    nfds_t n = 0;
    if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    if (wake.fd() >= 0) fds[n++] = {wake.fd(), POLLIN, 0};
    // Without the wake descriptor look for the stop now and then.
    const int r = ::poll(fds, n, wake.fd() >= 0 ? -1 : 200);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fd >= 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) return false;
    if (fd >= 0 && (fds[0].revents & POLLIN)) return true;
  }
  return true;
}

}  // namespace kx::platform::x11
