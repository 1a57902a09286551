#include "platform_socket/unix_socket.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace kx::platform {
namespace {

using namespace std::chrono_literals;

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/kx_socket_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(LineFramer, SplitsLinesAcrossChunksAndDropsOverlongOnes) {
  LineFramer f(8);
  std::vector<std::string> lines;
  f.feed("ab", lines);
  f.feed("c\r\nde\n\r\n", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"abc\r", "de", "\r"})) << "a carriage return stays in its line";
  lines.clear();
  f.feed("0123456789", lines);
  f.feed("more\nok\n", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"ok"}));
  EXPECT_EQ(f.take_dropped(), 1u);
  f.feed("\n", lines);
  EXPECT_EQ(lines.back(), "");
}

TEST(UnixSocket, ServesOwnerOnlyAndExchangesLines) {
  TempDir dir;
  std::string path = (dir.path / "kelmoxr.sock").string();
  auto listener = UnixListener::bind(path);
  ASSERT_TRUE(listener) << listener.error();
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto client = UnixStream::connect(path);
  ASSERT_TRUE(client) << client.error();
  auto accepted = listener->accept(30s);
  ASSERT_TRUE(accepted && accepted->has_value());
  UnixStream server = std::move(**accepted);

  ASSERT_TRUE(client->send_all("\"Ping\"\n"));
  std::string got;
  auto line_deadline = std::chrono::steady_clock::now() + 30s;
  while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < line_deadline)
    ASSERT_TRUE(server.read_some(got, 1s));
  EXPECT_EQ(got, "\"Ping\"\n");

  // The peer going away is seen as closed, and writing to it fails instead
  // of raising SIGPIPE.
  client->shutdown();
  *client = UnixStream();
  std::string rest;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!server.closed() && std::chrono::steady_clock::now() < deadline) (void)server.read_some(rest, 1s);
  EXPECT_TRUE(server.closed());
  std::string big(1 << 20, 'x');
  EXPECT_FALSE(server.send_all(big, 500ms));
}

TEST(UnixSocket, APeerThatClosesWithUnreadDataIsSeenAsGone) {
  TempDir dir;
  std::string path = (dir.path / "kelmoxr.sock").string();
  auto listener = UnixListener::bind(path);
  ASSERT_TRUE(listener) << listener.error();
  auto client = UnixStream::connect(path);
  ASSERT_TRUE(client) << client.error();
  auto accepted = listener->accept(10s);
  ASSERT_TRUE(accepted && accepted->has_value());
  std::optional<UnixStream> server = std::move(**accepted);

  // The server closes without reading what the client sent: the client's
  // next read reports a reset, which counts as the peer being gone.
  ASSERT_TRUE(client->send_all("\"Pong\"\n"));
  server.reset();
  std::string got;
  auto n = client->read_some(got, 10s);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 0u);
  EXPECT_TRUE(client->closed());
  // Later reads keep saying so.
  n = client->read_some(got, 10s);
  ASSERT_TRUE(n) << n.error();
  EXPECT_TRUE(client->closed());
}

TEST(UnixSocket, BindReplacesStaleSocketButNotOtherFiles) {
  TempDir dir;
  std::string path = (dir.path / "kelmoxr.sock").string();
  {
    auto first = UnixListener::bind(path);
    ASSERT_TRUE(first);
    // A second server while the first listens is refused, and finding that
    // out does not knock on the first one's door.
    auto second = UnixListener::bind(path);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("another server listens"), std::string::npos) << second.error();
    auto knocked = first->accept(0ms);
    ASSERT_TRUE(knocked);
    EXPECT_FALSE(knocked->has_value());
  }
  {
    // A socket file that nobody serves any more (its server crashed).
    Fd raw(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(raw.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(raw.get(), 1), 0);
    raw.reset();
    ASSERT_TRUE(std::filesystem::exists(path));
    auto stale = UnixListener::bind(path);
    EXPECT_TRUE(stale) << stale.error();
  }
  {
    std::ofstream(path) << "not a socket";
    EXPECT_FALSE(UnixListener::bind(path));
    std::filesystem::remove(path);
  }
  auto again = UnixListener::bind(path);
  EXPECT_TRUE(again) << again.error();
  auto none = again->accept(10ms);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace kx::platform
