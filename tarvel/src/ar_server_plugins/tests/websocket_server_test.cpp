#include "ar_server_plugins/websocket_server.hpp"

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "tarvel_net_client.hpp"

using namespace tarvel::ar_server_plugins;
using namespace std::chrono_literals;
namespace t = tarvel::test;

namespace {

std::vector<std::uint8_t> bytes(std::uint8_t fill) { return std::vector<std::uint8_t>(32, fill); }

/// Offers frames until the client has one of them or time runs out.
std::optional<std::string> next_frame(WebSocketServer& server, const t::Socket& client, std::uint8_t fill) {
  for (int i = 0; i < 600; ++i) {
    server.offer(bytes(fill));
    if (auto f = t::websocket_read_frame(client, 50ms)) {
      EXPECT_EQ(f->first, 0x82);
      return f->second;
    }
  }
  return std::nullopt;
}

void wait_clients(const WebSocketServer& server, std::size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (server.client_count() != n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(server.client_count(), n);
}

}  // namespace

TEST(WebSocketHandshake, AcceptKeyAndRequestChecks) {
  EXPECT_EQ(websocket_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  const std::string good =
      "GET / HTTP/1.1\r\nHost: x\r\nupgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  EXPECT_EQ(check_handshake_request(good).value(), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  for (const char* bad : {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "POST / HTTP/1.1\r\n\r\n", "garbage\r\n\r\n",
                          "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: "
                          "13\r\n\r\n"})
    EXPECT_FALSE(check_handshake_request(bad)) << bad;
  EXPECT_EQ(websocket_binary_frame(bytes(1)).size(), 34u);
  EXPECT_EQ(websocket_binary_frame(std::vector<std::uint8_t>(300)).size(), 304u);
}

TEST(WebSocketServer, BroadcastsToEveryClientAndDropsLeavers) {
  auto port = t::free_tcp_port();
  WebSocketServer server(*parse_socket_address("127.0.0.1", port));
  auto a = t::websocket_connect(port);
  ASSERT_TRUE(a);
  wait_clients(server, 1);
  auto b = t::websocket_connect(port);
  ASSERT_TRUE(b);
  wait_clients(server, 2);

  auto fa = next_frame(server, a, 7);
  ASSERT_TRUE(fa);
  EXPECT_EQ(*fa, std::string(32, '\x07'));
  // b got the same frames as a, in order.
  auto fb = t::websocket_read_frame(b, 1000ms);
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->second, std::string(32, '\x07'));

  a.close();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (server.client_count() != 1 && std::chrono::steady_clock::now() < deadline) {
    server.offer(bytes(8));
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(server.client_count(), 1u);
  EXPECT_TRUE(next_frame(server, b, 9));
}

TEST(WebSocketServer, BadAndSilentPeersHoldUpNobody) {
  auto port = t::free_tcp_port();
  WebSocketServer server(*parse_socket_address("127.0.0.1", port));
  // A peer that connects and never speaks, and one that speaks plain HTTP.
  auto silent = t::tcp_connect(port);
  ASSERT_TRUE(silent);
  auto http = t::tcp_connect(port);
  ASSERT_TRUE(http);
  http.send_all("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  auto reply = http.read_until("\r\n\r\n", 30s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->rfind("HTTP/1.1 400", 0), 0u);
  EXPECT_TRUE(http.closed_within(30s));
  // An overlong request head is refused too.
  auto big = t::tcp_connect(port);
  big.send_all("GET / HTTP/1.1\r\nX: " + std::string(20000, 'a'));
  EXPECT_TRUE(big.closed_within(30s));

  // A real client gets through while another silent peer still waits for
  // its handshake to time out, and gets id 0's frames.
  auto silent_too = t::tcp_connect(port);
  ASSERT_TRUE(silent_too);
  auto good = t::websocket_connect(port, 30s);
  ASSERT_TRUE(good);
  pollfd still_open{silent_too.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&still_open, 1, 0), 0) << "the silent peer's handshake has not ended yet";
  wait_clients(server, 1);
  EXPECT_TRUE(next_frame(server, good, 1));

  // A client that stops reading (with a small receive buffer, so it fills
  // soon): frames keep flowing to the good one, and the stalled one is
  // dropped once it falls too far behind.
  t::Socket stalled(::socket(AF_INET, SOCK_STREAM, 0));
  int small = 4096;
  setsockopt(stalled.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  auto addr = t::loopback(port);
  ASSERT_EQ(::connect(stalled.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  stalled.send_all(
      "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  ASSERT_TRUE(stalled.read_until("\r\n\r\n", 30s));
  wait_clients(server, 2);
  std::atomic<bool> stop{false};
  std::atomic<int> got{0};
  std::thread reader([&] {
    while (!stop) {
      if (t::websocket_read_frame(good, 20ms)) ++got;
    }
  });
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (server.client_count() == 2 && std::chrono::steady_clock::now() < deadline) {
    if (!server.offer(bytes(2))) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(server.client_count(), 1u);
  deadline = std::chrono::steady_clock::now() + 30s;
  while (got == 0 && std::chrono::steady_clock::now() < deadline) {
    server.offer(bytes(2));
    std::this_thread::sleep_for(1ms);
  }
  stop = true;
  reader.join();
  EXPECT_GT(got.load(), 0);
  EXPECT_TRUE(next_frame(server, good, 3));
}

TEST(WebSocketServer, SecondServerOnTheSamePortLogsTheBindErrorAndServesNobody) {
  // Error lines, as the server logs them.
  struct Captured {
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;  // guarded by mutex
  };
  auto captured = std::make_shared<Captured>();
  kx::log::set_filter(kx::log::Filter::parse("error"));
  kx::log::set_sink([captured](std::string_view line) {
    std::lock_guard lock(captured->mutex);
    captured->text.append(line);
    captured->changed.notify_all();
  });

  auto port = t::free_tcp_port();
  WebSocketServer first(*parse_socket_address("127.0.0.1", port));
  ASSERT_TRUE(t::websocket_connect(port));
  WebSocketServer second(*parse_socket_address("127.0.0.1", port));
  const std::string bind_error = "Failed to bind WebSocket server to 127.0.0.1:" + std::to_string(port) + ": ";
  {
    std::unique_lock lock(captured->mutex);
    EXPECT_TRUE(captured->changed.wait_for(lock, 30s, [&] { return captured->text.find(bind_error) != std::string::npos; }))
        << captured->text;
    EXPECT_NE(captured->text.find("Address already in use"), std::string::npos) << captured->text;
  }
  // Clients keep reaching the first server only.
  auto client = t::websocket_connect(port);
  ASSERT_TRUE(client);
  EXPECT_TRUE(next_frame(first, client, 4));
  EXPECT_EQ(second.client_count(), 0u);
  kx::log::set_sink([](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); });
}
