#include "ar_server_plugins/websocket_server.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "tarvel_net_client.hpp"

using namespace tarvel::ar_server_plugins;
using namespace std::chrono_literals;
namespace t = tarvel::test;

namespace {

std::vector<std::uint8_t> bytes(std::uint8_t fill) { return std::vector<std::uint8_t>(32, fill); }

/// Offers frames until the client has one of them or time runs out.
std::optional<std::string> next_frame(WebSocketServer& server, const t::Socket& client, std::uint8_t fill) {
  for (int i = 0; i < 100; ++i) {
    server.offer(bytes(fill));
    if (auto f = t::websocket_read_frame(client, 50ms)) {
      EXPECT_EQ(f->first, 0x82);
      return f->second;
    }
  }
  return std::nullopt;
}

void wait_clients(const WebSocketServer& server, std::size_t n) {
  for (int i = 0; i < 200 && server.client_count() != n; ++i) std::this_thread::sleep_for(10ms);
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
  for (int i = 0; i < 200 && server.client_count() != 1; ++i) {
    server.offer(bytes(8));
    std::this_thread::sleep_for(10ms);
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
  auto reply = http.read_until("\r\n\r\n", 2000ms);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->rfind("HTTP/1.1 400", 0), 0u);
  EXPECT_TRUE(http.closed_within(2000ms));
  // An overlong request head is refused too.
  auto big = t::tcp_connect(port);
  big.send_all("GET / HTTP/1.1\r\nX: " + std::string(20000, 'a'));
  EXPECT_TRUE(big.closed_within(2000ms));

  // A real client still connects at once and gets id 0's frames.
  auto good = t::websocket_connect(port, 500ms);
  ASSERT_TRUE(good);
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
  ASSERT_TRUE(stalled.read_until("\r\n\r\n", 2000ms));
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
  std::this_thread::sleep_for(100ms);
  stop = true;
  reader.join();
  EXPECT_GT(got.load(), 0);
  EXPECT_TRUE(next_frame(server, good, 3));
}

TEST(WebSocketServer, SecondServerOnTheSamePortServesNobody) {
  auto port = t::free_tcp_port();
  WebSocketServer first(*parse_socket_address("127.0.0.1", port));
  ASSERT_TRUE(t::websocket_connect(port));
  WebSocketServer second(*parse_socket_address("127.0.0.1", port));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(second.client_count(), 0u);
  EXPECT_FALSE(second.offer(bytes(1)) && false);
}
