// The remote pose source: OpenTrack datagrams on a UDP socket.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "ar_drivers/remote.hpp"
#include "base/log.hpp"

namespace kx::ar_drivers {
namespace {

constexpr const char* kTarget = "ar_drivers::remote";
// The longest a read waits before it lets the bridge serve its commands;
// the start of the app's exit ends the wait at once.
constexpr std::chrono::milliseconds kReadWait{250};

GlassesError io_error(int err, std::string_view what) {
  return GlassesError::io(err, std::string(what) + ": " + std::strerror(err));
}

std::string format_address(const sockaddr_storage& ss) {
  char host[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
  }
  const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
  inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
  return "[" + std::string(host) + "]:" + std::to_string(ntohs(a->sin6_port));
}

class RemoteDriver final : public GlassesDriver {
 public:
  explicit RemoteDriver(int fd) : fd_(fd) {}
  ~RemoteDriver() override { ::close(fd_); }
  RemoteDriver(const RemoteDriver&) = delete;
  RemoteDriver& operator=(const RemoteDriver&) = delete;

  GlassesResult<GlassesEvent> read_event() override {
    if (!wait_readable_unless_exiting(fd_, kReadWait)) return tl::unexpected(GlassesError::packet_timeout());
    std::uint8_t buffer[1024] = {};
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) {
      int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return tl::unexpected(GlassesError::packet_timeout());
      return tl::unexpected(io_error(err, "recv"));
    }
    auto pose = parse_opentrack_datagram(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
    if (!pose) {
      // A bad datagram is dropped; head tracking goes on with the next one.
      ++dropped_;
      KX_WARN(kTarget, "dropped datagram ({} so far): {}", dropped_, pose.error().to_string());
      return tl::unexpected(GlassesError::packet_timeout());
    }
    return glasses_event::AbsolutePose{pose->position, pose->rotation};
  }
  GlassesResult<std::string> serial() override { return std::string("-"); }
  std::string_view name() const override { return "Remote"; }

 private:
  int fd_;
  std::uint64_t dropped_ = 0;
};

/// Splits "host:port" (or "[host]:port").
bool split_address(std::string_view address, std::string& host, std::string& port) {
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos || colon + 1 >= address.size()) return false;
  std::string_view h = address.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  host = std::string(h);
  port = std::string(address.substr(colon + 1));
  return !host.empty() && host.find('\0') == std::string::npos && port.find('\0') == std::string::npos;
}

/// The socket addresses of a remote source's address text, in the order
/// they are tried; the caller frees `found`.
GlassesResult<void> resolve(std::string_view address, addrinfo*& found) {
  std::string host, port;
  if (!split_address(address, host, port))
    return tl::unexpected(GlassesError::io(EINVAL, "invalid socket address: " + std::string(address)));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0)
    return tl::unexpected(GlassesError::io(0, "cannot resolve " + std::string(address) + ": " + gai_strerror(rc)));
  return {};
}

std::uint16_t port_of(const sockaddr* a) {
  if (a->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(a)->sin_port);
  if (a->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(a)->sin6_port);
  return 0;
}

bool is_wildcard(const sockaddr* a) {
  if (a->sa_family == AF_INET) return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr == htonl(INADDR_ANY);
  if (a->sa_family == AF_INET6)
    return IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
  return false;
}

bool same_host(const sockaddr* a, const sockaddr* b) {
  if (a->sa_family != b->sa_family) return false;
  if (a->sa_family == AF_INET)
    return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(b)->sin_addr.s_addr;
  return IN6_ARE_ADDR_EQUAL(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                            &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr);
}

/// True when the address belongs to this machine: a socket can be bound to
/// it (loopback, an interface's address, or the wildcard, which a sender
/// reaches this machine by).
bool is_local(const sockaddr* target, socklen_t length) {
  const int s = ::socket(target->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_storage probe{};
  std::memcpy(&probe, target, std::min<std::size_t>(length, sizeof probe));
  if (probe.ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(&probe)->sin_port = 0;
  if (probe.ss_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(&probe)->sin6_port = 0;
  const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&probe), length) == 0;
  ::close(s);
  return bound;
}

}  // namespace

bool reaches_remote_source(std::string_view source_address, const sockaddr* target, socklen_t target_length) {
  if (target->sa_family != AF_INET && target->sa_family != AF_INET6) return false;
  addrinfo* found = nullptr;
  if (!resolve(source_address, found)) return false;
  bool reaches = false;
  // The source binds the first of these that it can; any of them counts.
  for (const addrinfo* ai = found; ai && !reaches; ai = ai->ai_next) {
    const sockaddr* source = ai->ai_addr;
    if (port_of(source) != port_of(target)) continue;
    // A socket on all IPv6 addresses takes IPv4 datagrams as well.
    const bool family_fits = source->sa_family == target->sa_family || source->sa_family == AF_INET6;
    if (!family_fits) continue;
    reaches = is_wildcard(source) ? is_local(target, target_length) : same_host(source, target);
  }
  ::freeaddrinfo(found);
  return reaches;
}

GlassesResult<DriverBox> open_remote(std::string_view address) {
  addrinfo* found = nullptr;
  if (auto resolved = resolve(address, found); !resolved) return tl::unexpected(resolved.error());
  int fd = -1;
  int last_error = EADDRNOTAVAIL;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (s < 0) {
      last_error = errno;
      continue;
    }
    if (::bind(s, ai->ai_addr, ai->ai_addrlen) == 0) {
      fd = s;
      break;
    }
    last_error = errno;
    ::close(s);
  }
  ::freeaddrinfo(found);
  if (fd < 0) return tl::unexpected(io_error(last_error, "cannot bind " + std::string(address)));

  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    int err = errno;
    ::close(fd);
    return tl::unexpected(io_error(err, "getsockname"));
  }
  std::printf("Local IP address: %s\n", format_address(local).c_str());
  std::fflush(stdout);
  return DriverBox(std::make_unique<RemoteDriver>(fd));
}

}  // namespace kx::ar_drivers
