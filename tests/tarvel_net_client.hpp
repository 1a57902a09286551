#pragma once
// Loopback clients and listeners for the renderer's tests: raw TCP, a small
// WebSocket client, and a UDP receiver. Every wait is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvel::test {

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) {
      close();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Socket() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  bool send_all(const std::string& s) const {
    std::size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }
  /// Reads exactly n bytes within the time limit.
  std::optional<std::string> read_exact(std::size_t n, std::chrono::milliseconds limit) const {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.size() < n) {
      if (!wait_readable(deadline)) return std::nullopt;
      char buf[4096];
      ssize_t r = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (r <= 0) return std::nullopt;
      out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
  }
  /// Reads up to and including `delim`.
  std::optional<std::string> read_until(const std::string& delim, std::chrono::milliseconds limit) const {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (out.find(delim) == std::string::npos) {
      if (!wait_readable(deadline)) return std::nullopt;
      char c;
      ssize_t r = ::recv(fd_, &c, 1, 0);
      if (r <= 0) return std::nullopt;
      out.push_back(c);
    }
    return out;
  }
  /// True when the peer closed (or reset) within the time limit.
  bool closed_within(std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (wait_readable(deadline)) {
      char buf[256];
      ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
      if (r <= 0) return true;
    }
    return false;
  }
  bool wait_readable(std::chrono::steady_clock::time_point deadline) const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(left.count())) > 0;
  }

 private:
  int fd_ = -1;
};

inline sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

inline std::uint16_t bound_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

/// A port that was free a moment ago.
inline std::uint16_t free_tcp_port() {
  Socket s(::socket(AF_INET, SOCK_STREAM, 0));
  auto a = loopback(0);
  ::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  return bound_port(s.fd());
}

inline Socket tcp_connect(std::uint16_t port, std::chrono::milliseconds retry_for = std::chrono::milliseconds(3000)) {
  auto deadline = std::chrono::steady_clock::now() + retry_for;
  for (;;) {
    Socket s(::socket(AF_INET, SOCK_STREAM, 0));
    auto a = loopback(port);
    if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    if (std::chrono::steady_clock::now() >= deadline) return Socket();
    ::usleep(20000);
  }
}

inline Socket tcp_listener(std::uint16_t port = 0) {
  Socket s(::socket(AF_INET, SOCK_STREAM, 0));
  int one = 1;
  setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  auto a = loopback(port);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s.fd(), 8) != 0) return Socket();
  return s;
}

inline Socket accept_within(const Socket& listener, std::chrono::milliseconds limit) {
  if (!listener.wait_readable(std::chrono::steady_clock::now() + limit)) return Socket();
  return Socket(::accept(listener.fd(), nullptr, nullptr));
}

inline Socket udp_socket(std::uint16_t port = 0) {
  Socket s(::socket(AF_INET, SOCK_DGRAM, 0));
  auto a = loopback(port);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Socket();
  return s;
}

inline bool udp_send(const Socket& s, std::uint16_t port, const void* data, std::size_t len) {
  auto a = loopback(port);
  return ::sendto(s.fd(), data, len, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == static_cast<ssize_t>(len);
}

inline std::optional<std::string> udp_recv(const Socket& s, std::chrono::milliseconds limit) {
  if (!s.wait_readable(std::chrono::steady_clock::now() + limit)) return std::nullopt;
  char buf[2048];
  ssize_t n = ::recv(s.fd(), buf, sizeof buf, 0);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

/// Opens a WebSocket connection; an empty socket when the handshake fails.
inline Socket websocket_connect(std::uint16_t port, std::chrono::milliseconds retry_for = std::chrono::milliseconds(3000)) {
  Socket s = tcp_connect(port, retry_for);
  if (!s) return s;
  s.send_all(
      "GET /pose HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  auto head = s.read_until("\r\n\r\n", std::chrono::milliseconds(3000));
  if (!head || head->rfind("HTTP/1.1 101", 0) != 0 ||
      head->find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") == std::string::npos)
    return Socket();
  return s;
}

/// Reads one unmasked server frame with a payload under 126 bytes; gives
/// the opcode byte and the payload.
inline std::optional<std::pair<std::uint8_t, std::string>> websocket_read_frame(const Socket& s,
                                                                                std::chrono::milliseconds limit) {
  auto header = s.read_exact(2, limit);
  if (!header) return std::nullopt;
  auto len = static_cast<std::uint8_t>((*header)[1]);
  if (len >= 126) return std::nullopt;
  auto payload = s.read_exact(len, limit);
  if (!payload) return std::nullopt;
  return std::make_pair(static_cast<std::uint8_t>((*header)[0]), *payload);
}

}  // namespace tarvel::test
