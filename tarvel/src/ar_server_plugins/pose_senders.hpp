#pragma once
// The socket ends of the OpenTrack UDP and Monado TCP pose outputs. Both
// open their socket lazily at the first pose and keep it for the run.

#include <cstdint>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "ar_server_plugins/net.hpp"

namespace tarvel::ar_server_plugins {

inline constexpr int kPoseWriteTimeoutMs = 100;

/// UDP socket bound to 0.0.0.0:0 with a 100 ms write time-out.
class UdpPoseSocket {
 public:
  enum class OpenStep { Bind, Timeout };
  struct OpenError {
    OpenStep step;
    std::string message;
  };
  static tl::expected<UdpPoseSocket, OpenError> open();
  /// Sends one datagram; false on failure.
  bool send_to(const SocketAddress& target, std::span<const std::uint8_t> datagram) const;

 private:
  explicit UdpPoseSocket(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

/// TCP stream to a Monado driver with a 100 ms write time-out.
class MonadoStream {
 public:
  enum class ConnectStep { Connect, Timeout };
  struct ConnectError {
    ConnectStep step;
    std::string message;
  };
  /// Connects, waiting until the connection succeeds or fails.
  static tl::expected<MonadoStream, ConnectError> connect(const SocketAddress& target);
  tl::expected<void, std::string> write(std::span<const std::uint8_t> bytes) const { return write_all(fd_.get(), bytes); }

 private:
  explicit MonadoStream(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

}  // namespace tarvel::ar_server_plugins
