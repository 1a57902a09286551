#pragma once
// WebSocket pose server: any number of clients receive every pose frame as
// one binary message (RFC 6455, unmasked server frames).
//
// Two threads: the listener accepts connections and runs their opening
// handshakes side by side (each bounded in size and time, so a silent
// client holds up nobody); the sender takes frames from a bounded queue and
// writes them to every client without blocking: bytes a slow client cannot
// take yet wait in its own backlog, and a client whose backlog overflows,
// or whose socket fails, is dropped. Nothing is ever read from a client
// after its handshake.
//
// Thread: offer() may be called from any thread; it never waits.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <tl/expected.hpp>

#include "ar_server_plugins/net.hpp"
#include "base/channel.hpp"

namespace tarvel::ar_server_plugins {

inline constexpr std::size_t kWebSocketQueueCapacity = 1024;
/// Largest opening handshake request accepted.
inline constexpr std::size_t kMaxHandshakeBytes = 8192;
/// Longest a connection may take to send its whole handshake request.
inline constexpr int kHandshakeTimeoutMs = 5000;
/// At most this many handshakes run at once; a new one pushes out the oldest.
inline constexpr std::size_t kMaxPendingHandshakes = 64;
/// Bytes a client may fall behind before it is dropped.
inline constexpr std::size_t kMaxClientBacklog = 64 * 1024;

/// The Sec-WebSocket-Accept value for a Sec-WebSocket-Key.
std::string websocket_accept_key(std::string_view key);

/// Checks a complete request head (up to and including the empty line) and
/// gives the accept key. Errors: a text saying what is wrong.
tl::expected<std::string, std::string> check_handshake_request(std::string_view head);

/// One unmasked binary frame holding `payload`.
std::vector<std::uint8_t> websocket_binary_frame(std::span<const std::uint8_t> payload);

class WebSocketServer {
 public:
  /// Starts both threads; binding happens on the listener thread, which logs
  /// a failure and ends (frames then go nowhere).
  explicit WebSocketServer(SocketAddress address);
  ~WebSocketServer();
  WebSocketServer(const WebSocketServer&) = delete;
  WebSocketServer& operator=(const WebSocketServer&) = delete;

  /// Queues one frame payload without waiting; false when the queue is full
  /// or the sender thread is gone (the frame is dropped).
  bool offer(std::vector<std::uint8_t> payload);

  std::size_t client_count() const;
  const SocketAddress& address() const { return address_; }

 private:
  struct Client {
    Fd fd;
    std::vector<std::uint8_t> backlog;
  };
  void listener_thread();
  void sender_thread(kx::Receiver<std::vector<std::uint8_t>> frames);
  /// Writes the client's backlog and then `frame`; false when the client is
  /// to be dropped.
  static bool deliver(Client& client, std::span<const std::uint8_t> frame);

  SocketAddress address_;
  kx::Sender<std::vector<std::uint8_t>> frames_;
  std::atomic<std::size_t> next_id_{0};
  mutable std::mutex clients_mutex_;
  std::map<std::size_t, Client> clients_;  // guarded by clients_mutex_
  Fd wake_;                                // eventfd that stops the listener
  std::thread sender_;
  std::thread listener_;
};

}  // namespace tarvel::ar_server_plugins
