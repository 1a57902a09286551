// The handlers' command lines against the real renderer: each handler's
// sub-command and texts, as game mode builds them, start a `tarvel` pose
// server fed by a remote pose source, and its output arrives.

#include <gtest/gtest.h>

#include <cstring>

#include "game_mode/handler_configs.hpp"
#include "tarvel_net_client.hpp"
#include "tarvel_process.hpp"

namespace kx::game_mode {
namespace {

using namespace std::chrono_literals;
using namespace tarvel::test;

std::string pose(double yaw) {
  double v[6] = {0, 0, 0, yaw, 0, 0};
  return std::string(reinterpret_cast<const char*>(v), sizeof v);
}

/// A renderer in server mode with a remote pose source and private folders.
struct Renderer {
  TempDir dir;
  Socket feeder = udp_socket();
  std::uint16_t remotePort = bound_port(udp_socket().fd());
  std::unique_ptr<TarvelProcess> process;

  void start(ArServerType type, const ArServerArgs& args) {
    std::filesystem::create_directories(dir.path / "cfg");
    std::filesystem::create_directories(dir.path / "run");
    std::filesystem::permissions(dir.path / "run", std::filesystem::perms::owner_all);
    std::vector<std::string> argv{"--ar-device-type",
                                  R"({"Remote":"127.0.0.1:)" + std::to_string(remotePort) + R"("})"};
    for (const QString& a : serverCommandLine(type, args)) argv.push_back(a.toStdString());
    process = std::make_unique<TarvelProcess>(
        argv, std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (dir.path / "cfg").string()},
                                                 {"XDG_RUNTIME_DIR", (dir.path / "run").string()}});
  }
  void feed(double yaw) { udp_send(feeder, remotePort, pose(yaw).data(), 48); }
};

TEST(HandlerOnTheRenderer, OpenTrackWithLocalhostSendsDatagrams) {
  Socket receiver = udp_socket();
  Renderer r;
  r.start(ArServerType::udp, NetworkProtocolConfig{"localhost", bound_port(receiver.fd())});
  bool received = false;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!received && std::chrono::steady_clock::now() < deadline && r.process->running()) {
    r.feed(20.0);
    auto datagram = udp_recv(receiver, 50ms);
    if (!datagram || datagram->size() != 48) continue;
    double yaw = 0;
    std::memcpy(&yaw, datagram->data() + 24, 8);
    received = std::abs(yaw - 20.0) < 0.5;
  }
  EXPECT_TRUE(received) << r.process->out() << r.process->err();
  ASSERT_TRUE(r.process->wait_signal_handlers());
  r.process->signal(SIGTERM);
  EXPECT_EQ(r.process->finish(), 0);
}

TEST(HandlerOnTheRenderer, WebXrServerWithLocalhostServesClients) {
  Renderer r;
  const std::uint16_t port = free_tcp_port();
  r.start(ArServerType::websocket, NetworkProtocolConfig{"localhost", port});
  Socket client = websocket_connect(port, 30s);
  ASSERT_TRUE(client) << r.process->out() << r.process->err();
  bool framed = false;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!framed && std::chrono::steady_clock::now() < deadline) {
    r.feed(10.0);
    auto frame = websocket_read_frame(client, 50ms);
    framed = frame && frame->first == 0x82 && frame->second.size() == 32;
  }
  EXPECT_TRUE(framed);
  ASSERT_TRUE(r.process->wait_signal_handlers());
  r.process->signal(SIGTERM);
  EXPECT_EQ(r.process->finish(), 0);
}

TEST(HandlerOnTheRenderer, MouseHandlerArgumentsAreAccepted) {
  Renderer r;
  r.start(ArServerType::mouse, MouseEventHandlerConfig{1500.5, true});
  EXPECT_TRUE(r.process->wait_for_output("Running ArServer: Mouse")) << r.process->out() << r.process->err();
  EXPECT_NE(r.process->out().find("sensitivity: 1500.5"), std::string::npos) << r.process->out();
  EXPECT_NE(r.process->out().find("invert: true"), std::string::npos);
  EXPECT_TRUE(r.process->running());
  ASSERT_TRUE(r.process->wait_signal_handlers());
  r.process->signal(SIGTERM);
  EXPECT_EQ(r.process->finish(), 0) << r.process->out() << r.process->err();
}

TEST(HandlerOnTheRenderer, TheRendererItselfRefusesAHostName) {
  // Why the handlers never pass "localhost" on: the renderer stops on it.
  Renderer r;
  std::filesystem::create_directories(r.dir.path / "cfg");
  r.process = std::make_unique<TarvelProcess>(
      std::vector<std::string>{"--ar-device-type", R"({"Remote":"127.0.0.1:9"})", "udp", "--host", "localhost"},
      std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (r.dir.path / "cfg").string()},
                                         {"XDG_RUNTIME_DIR", r.dir.path.string()}});
  EXPECT_EQ(r.process->finish(), 101);
  EXPECT_NE(r.process->err().find("Invalid host address"), std::string::npos) << r.process->err();
}

}  // namespace
}  // namespace kx::game_mode
