#pragma once
// Waiting on a connection's descriptor that a stop request interrupts.
//
//   StopWake wake(stop);
//   while (!stop.stop_requested() && wait_readable(ConnectionNumber(dpy), wake, stop)) ...

#include <optional>
#include <stop_token>

namespace kx::platform::x11 {

/// A descriptor that becomes readable once a stop is requested.
class StopWake {
 public:
  explicit StopWake(std::stop_token stop);
  ~StopWake();
  StopWake(const StopWake&) = delete;
  StopWake& operator=(const StopWake&) = delete;
  /// -1 when none could be made (waits then look for the stop now and then).
  int fd() const { return fd_; }

 private:
  struct Wake {
    int fd;
    void operator()() const;
  };
  int fd_;
  std::optional<std::stop_callback<Wake>> callback_;
};

/// Waits until `fd` (when not negative) is readable or a stop is requested;
/// false when the wait itself failed or `fd` hung up.
bool wait_readable(int fd, const StopWake& wake, const std::stop_token& stop);

}  // namespace kx::platform::x11
