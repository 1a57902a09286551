#pragma once
// Small socket helpers shared by the pose outputs: IP literal addresses and
// an owning file descriptor. Every send uses MSG_NOSIGNAL, so a peer that
// went away yields an error, never SIGPIPE.

#include <sys/socket.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace tarvel::ar_server_plugins {

/// An IPv4 or IPv6 socket address.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  int family() const { return storage.ss_family; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  std::uint16_t port() const;
  /// "127.0.0.1:4242" or "[::1]:4242".
  std::string to_string() const;

  static SocketAddress from(const sockaddr* addr, socklen_t len);
};

/// Parses an IP address literal (dotted IPv4 or IPv6 text; no name lookup)
/// and joins it with the port.
/// Errors: "invalid IP address syntax".
tl::expected<SocketAddress, std::string> parse_socket_address(std::string_view host, std::uint16_t port);

/// An owned file descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

/// The text of errno `err`.
std::string os_error(int err);

/// Sets SO_SNDTIMEO. Errors: the OS error text.
tl::expected<void, std::string> set_write_timeout(int fd, int millis);

/// Writes all bytes: a partial write continues with the rest, an interrupted
/// write is repeated; any other failure, or a write that takes nothing, is
/// an error.
tl::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace tarvel::ar_server_plugins
