#include "ar_server_plugins/websocket_server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>

#include <mbedtls/base64.h>
#include <mbedtls/sha1.h>

#include "base/log.hpp"
#include "base/text.hpp"

namespace tarvel::ar_server_plugins {
namespace {

constexpr std::string_view kLog = "tarvel::ar_server_plugins::server_websocket_handler";
constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool has_token(std::string_view list, std::string_view token) {
  for (auto part : kx::split(list, ','))
    if (kx::to_lower(kx::trim(part)) == token) return true;
  return false;
}

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

struct Pending {
  Fd fd;
  std::optional<SocketAddress> peer;
  std::string head;
  std::chrono::steady_clock::time_point deadline;
};

}  // namespace

std::string websocket_accept_key(std::string_view key) {
  std::string text = std::string(key) + std::string(kGuid);
  unsigned char digest[20];
  mbedtls_sha1_ret(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char out[32];
  std::size_t len = 0;
  mbedtls_base64_encode(out, sizeof out, &len, digest, sizeof digest);
  return std::string(reinterpret_cast<char*>(out), len);
}

tl::expected<std::string, std::string> check_handshake_request(std::string_view head) {
  auto lines = kx::split(head, '\n');
  if (lines.empty()) return tl::unexpected(std::string("empty request"));
  auto request = kx::split(kx::trim(lines[0]), ' ');
  if (request.size() != 3 || !request[2].starts_with("HTTP/"))
    return tl::unexpected(std::string("not an HTTP request"));
  if (request[0] != "GET") return tl::unexpected(std::string("method is not GET"));
  if (request[2] != "HTTP/1.1") return tl::unexpected(std::string("HTTP version is not 1.1"));
  std::optional<std::string> upgrade, connection, version, key;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto line = kx::trim(lines[i]);
    if (line.empty()) break;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return tl::unexpected(std::string("malformed header line"));
    std::string name = kx::to_lower(kx::trim(line.substr(0, colon)));
    std::string value(kx::trim(line.substr(colon + 1)));
    if (name == "upgrade") upgrade = value;
    else if (name == "connection") connection = value;
    else if (name == "sec-websocket-version") version = value;
    else if (name == "sec-websocket-key") key = value;
  }
  if (!connection || !has_token(*connection, "upgrade"))
    return tl::unexpected(std::string("no \"Connection: upgrade\" header"));
  if (!upgrade || kx::to_lower(*upgrade) != "websocket")
    return tl::unexpected(std::string("no \"Upgrade: websocket\" header"));
  if (!version || *version != "13") return tl::unexpected(std::string("no \"Sec-WebSocket-Version: 13\" header"));
  if (!key || key->empty()) return tl::unexpected(std::string("no \"Sec-WebSocket-Key\" header"));
  return websocket_accept_key(*key);
}

std::vector<std::uint8_t> websocket_binary_frame(std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> frame;
  frame.reserve(payload.size() + 10);
  frame.push_back(0x82);  // FIN + binary
  const std::size_t n = payload.size();
  if (n < 126) {
    frame.push_back(static_cast<std::uint8_t>(n));
  } else if (n <= 0xFFFF) {
    frame.push_back(126);
    frame.push_back(static_cast<std::uint8_t>(n >> 8));
    frame.push_back(static_cast<std::uint8_t>(n));
  } else {
    frame.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(std::uint64_t(n) >> shift));
  }
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

WebSocketServer::WebSocketServer(SocketAddress address) : address_(address), wake_(eventfd(0, EFD_CLOEXEC)) {
  auto [tx, rx] = kx::bounded<std::vector<std::uint8_t>>(kWebSocketQueueCapacity);
  frames_ = std::move(tx);
  sender_ = std::thread([this, rx = std::move(rx)]() mutable { sender_thread(std::move(rx)); });
  listener_ = std::thread([this] { listener_thread(); });
}

WebSocketServer::~WebSocketServer() {
  frames_ = kx::Sender<std::vector<std::uint8_t>>();  // the sender thread sees the queue close
  std::uint64_t one = 1;
  if (wake_ && ::write(wake_.get(), &one, sizeof one) < 0) {
    // The listener then ends at its next poll time-out.
  }
  if (sender_.joinable()) sender_.join();
  if (listener_.joinable()) listener_.join();
}

bool WebSocketServer::offer(std::vector<std::uint8_t> payload) { return frames_.try_send(std::move(payload)).has_value(); }

std::size_t WebSocketServer::client_count() const {
  std::lock_guard lock(clients_mutex_);
  return clients_.size();
}

void WebSocketServer::listener_thread() {
  Fd listener(::socket(address_.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  if (listener) setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (!listener || ::bind(listener.get(), address_.get(), address_.length) != 0 || ::listen(listener.get(), 128) != 0) {
    KX_ERROR(kLog, "Failed to bind WebSocket server to {}: {}", address_.to_string(), os_error(errno));
    return;
  }
  KX_INFO(kLog, "WebSocket server listening on {}", address_.to_string());
  set_nonblocking(listener.get());

  std::deque<Pending> pending;
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({wake_.get(), POLLIN, 0});
    fds.push_back({listener.get(), POLLIN, 0});
    for (auto& p : pending) fds.push_back({p.fd.get(), POLLIN, 0});
    int rc = ::poll(fds.data(), fds.size(), 200);
    if (rc < 0 && errno != EINTR) {
      KX_ERROR(kLog, "Failed to accept TCP connection: {}", os_error(errno));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (fds[0].revents & POLLIN) return;

    // Handshakes in progress, in the order of the poll list.
    const auto now = std::chrono::steady_clock::now();
    std::deque<Pending> still;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      Pending& p = pending[i];
      const short ev = fds[i + 2].revents;
      std::optional<std::string> failure;
      bool complete = false;
      if (ev & (POLLIN | POLLHUP | POLLERR)) {
        char buf[2048];
        ssize_t n = ::recv(p.fd.get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          p.head.append(buf, static_cast<std::size_t>(n));
          if (auto end = p.head.find("\r\n\r\n"); end != std::string::npos) {
            p.head.resize(end + 4);
            complete = true;
          } else if (p.head.size() > kMaxHandshakeBytes) {
            failure = "request head too large";
          }
        } else if (n == 0) {
          failure = "connection closed before the handshake completed";
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          failure = os_error(errno);
        }
      }
      if (!complete && !failure && now >= p.deadline) failure = "timed out waiting for the handshake request";
      if (failure) {
        KX_ERROR(kLog, "WebSocket handshake failed: {}", *failure);
        continue;  // dropping the entry closes the connection
      }
      if (!complete) {
        still.push_back(std::move(p));
        continue;
      }
      auto accept = check_handshake_request(p.head);
      if (!accept) {
        KX_ERROR(kLog, "WebSocket handshake failed: {}", accept.error());
        static constexpr std::string_view kBadRequest =
            "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
        (void)::send(p.fd.get(), kBadRequest.data(), kBadRequest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        continue;
      }
      std::string response =
          "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: " +
          *accept + "\r\n\r\n";
      ssize_t sent = ::send(p.fd.get(), response.data(), response.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent != static_cast<ssize_t>(response.size())) {
        KX_ERROR(kLog, "WebSocket handshake failed: {}",
                 sent < 0 ? os_error(errno) : std::string("could not send the whole response"));
        continue;
      }
      const std::size_t id = next_id_.fetch_add(1);
      KX_INFO(kLog, "WebSocket client {} connected from {}", id,
              p.peer ? "Some(" + p.peer->to_string() + ")" : std::string("None"));
      std::lock_guard lock(clients_mutex_);
      clients_.emplace(id, Client{std::move(p.fd), {}});
    }
    pending = std::move(still);

    // New connections.
    if (fds[1].revents & POLLIN) {
      for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
          if (errno != EAGAIN && errno != EWOULDBLOCK)
            KX_ERROR(kLog, "Failed to accept TCP connection: {}", os_error(errno));
          break;
        }
        if (pending.size() >= kMaxPendingHandshakes) {
          KX_ERROR(kLog, "WebSocket handshake failed: too many handshakes at once");
          pending.pop_front();
        }
        Pending p;
        p.fd = Fd(fd);
        if (len > 0) p.peer = SocketAddress::from(reinterpret_cast<sockaddr*>(&peer), len);
        p.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandshakeTimeoutMs);
        pending.push_back(std::move(p));
      }
    }
  }
}

bool WebSocketServer::deliver(Client& client, std::span<const std::uint8_t> frame) {
  auto flush = [&client]() -> bool {
    while (!client.backlog.empty()) {
      ssize_t n = ::send(client.fd.get(), client.backlog.data(), client.backlog.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        client.backlog.erase(client.backlog.begin(), client.backlog.begin() + n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      return false;
    }
    return true;
  };
  if (!flush()) return false;
  client.backlog.insert(client.backlog.end(), frame.begin(), frame.end());
  if (!flush()) return false;
  return client.backlog.size() <= kMaxClientBacklog;
}

void WebSocketServer::sender_thread(kx::Receiver<std::vector<std::uint8_t>> frames) {
  for (;;) {
    auto payload = frames.recv();
    if (!payload) return;
    const auto frame = websocket_binary_frame(*payload);
    std::lock_guard lock(clients_mutex_);
    std::vector<std::size_t> failed;
    for (auto& [id, client] : clients_)
      if (!deliver(client, frame)) failed.push_back(id);
    for (auto id : failed) {
      clients_.erase(id);
      KX_INFO(kLog, "WebSocket client {} disconnected", id);
    }
  }
}

}  // namespace tarvel::ar_server_plugins
