#include "ar_drivers/glasses_driver.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "base/debug.hpp"
#include "base/fatal.hpp"

namespace kx::ar_drivers {
namespace {
std::atomic<bool> g_app_exiting{false};

/// Readable while the app is exiting. Never closed: drivers left running at
/// exit may still wait on it.
int exit_event() {
  static const int fd = [] {
    const int made = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (made < 0) kx::fatal("failed to create the exit event");
    return made;
  }();
  return fd;
}
}  // namespace

bool app_exiting() { return g_app_exiting.load(); }

void mark_app_exiting() {
  g_app_exiting.store(true);
  const std::uint64_t one = 1;
  (void)!::write(exit_event(), &one, sizeof one);
}

void clear_app_exiting() {
  g_app_exiting.store(false);
  std::uint64_t count = 0;
  (void)!::read(exit_event(), &count, sizeof count);
}

bool wait_readable_unless_exiting(int fd, std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {exit_event(), POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (app_exiting()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int rc = ::poll(fds, 2, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (rc < 0 && errno == EINTR) continue;
    // An error of the descriptor itself shows at the read that follows.
    return rc > 0 && fds[0].revents != 0;
  }
}

GlassesError GlassesError::io(int os_error, std::string message) {
  return GlassesError(Kind::IoError, std::move(message), os_error);
}
GlassesError GlassesError::hid(std::string message) { return GlassesError(Kind::HidError, std::move(message)); }
GlassesError GlassesError::other(std::string_view text) { return GlassesError(Kind::Other, std::string(text)); }
GlassesError GlassesError::other_string(std::string text) {
  return GlassesError(Kind::OtherString, std::move(text));
}

std::string_view kind_name(GlassesError::Kind kind) {
  switch (kind) {
    case GlassesError::Kind::IoError: return "IoError";
    case GlassesError::Kind::HidError: return "HidError";
    case GlassesError::Kind::NotFound: return "NotFound";
    case GlassesError::Kind::NotImplemented: return "NotImplemented";
    case GlassesError::Kind::NotSupported: return "NotSupported";
    case GlassesError::Kind::PacketTimeout: return "PacketTimeout";
    case GlassesError::Kind::Other: return "Other";
    case GlassesError::Kind::OtherString: return "OtherString";
  }
  return "?";
}

std::string GlassesError::to_string() const {
  switch (kind_) {
    case Kind::IoError: return "I/O error";
    case Kind::HidError: return "Hidapi error";
    case Kind::NotFound: return "Glasses not found";
    case Kind::NotImplemented: return "Not implemented for these glasses";
    case Kind::NotSupported: return "Not supported";
    case Kind::PacketTimeout: return "Packet timeout";
    case Kind::Other:
    case Kind::OtherString: return message_;
  }
  return {};
}

std::string GlassesError::debug() const {
  std::string out(kind_name(kind_));
  switch (kind_) {
    case Kind::IoError:
      if (os_error_ != 0)
        out += "(Os { code: " + std::to_string(os_error_) + ", message: " + kx::debug(message_) + " })";
      else
        out += "(Custom { message: " + kx::debug(message_) + " })";
      break;
    case Kind::HidError: out += "(HidApiError { message: " + kx::debug(message_) + " })"; break;
    case Kind::Other:
    case Kind::OtherString: out += "(" + kx::debug(message_) + ")"; break;
    default: break;
  }
  return out;
}

PoseReset make_pose_reset(const std::optional<std::array<float, 7>>& pose) {
  if (!pose) return pose_reset::ResetPose{};
  return pose_reset::ResetOrigin{*pose};
}

}  // namespace kx::ar_drivers
