// End to end: the control application's bridge, the native services library
// serving the local socket, and the real renderer in server mode connected
// to it with a remote pose source.

#include <gtest/gtest.h>

#include "bridge/native_lib.hpp"
#include "tarvel_net_client.hpp"
#include "tarvel_process.hpp"

namespace kx::bridge {
namespace {

using namespace std::chrono_literals;
using namespace tarvel::test;

// How long the test waits for something that is sure to happen; a renderer
// starting on a loaded machine can take its time.
constexpr auto kPatience = 60s;

TEST(NativeEndToEnd, RendererTalksToTheSocketService) {
  TempDir dir;
  std::filesystem::create_directories(dir.path / "cfg");
  std::filesystem::create_directories(dir.path / "run");
  std::filesystem::permissions(dir.path / "run", std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", (dir.path / "run").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir.path / "cfg").c_str(), 1);

  // The library stays loaded until the process ends and posts from its own
  // threads, so the executor it posts to must stay as long.
  static auto& executor = *new ManualExecutor;
  auto init = NativeLib::instance().init_from_path(KX_NATIVE_LIBRARY, executor);
  ASSERT_TRUE(executor.run_until([&] { return init.ready(); }, kPatience));
  ASSERT_TRUE(*init.result()) << to_string(init.result()->error());

  auto created = SocketService::newInstance();
  ASSERT_TRUE(executor.run_until([&] { return created.ready(); }, kPatience));
  SocketService socket = created.result()->value();
  std::vector<ClientMessage> got;
  std::optional<BridgeError> stream_error;
  socket.clientMessages().listen({[&](const ClientMessage& m) { got.push_back(m); },
                                  [&](const BridgeError& e) { stream_error = e; }, nullptr});
  auto started = socket.startServer();
  ASSERT_TRUE(executor.run_until([&] { return started.ready(); }, kPatience));
  ASSERT_TRUE(*started.result()) << to_string(started.result()->error());

  auto remote_port = bound_port(udp_socket().fd());
  auto receiver = udp_socket();
  TarvelProcess renderer(
      {"--ar-device-type", R"({"Remote":"127.0.0.1:)" + std::to_string(remote_port) + R"("})", "--connect-ui", "udp",
       "--port", std::to_string(bound_port(receiver.fd()))},
      {{"XDG_CONFIG_HOME", (dir.path / "cfg").string()}, {"XDG_RUNTIME_DIR", (dir.path / "run").string()}});

  auto has = [&](auto pred) { return std::any_of(got.begin(), got.end(), pred); };
  ASSERT_TRUE(executor.run_until([&] { return !got.empty(); }, kPatience)) << renderer.out() << renderer.err();
  EXPECT_EQ(got.front(), ClientMessage(client_message::Connected{}));

  auto send = [&](ServerMessage m) {
    auto sent = socket.sendEvent(m);
    EXPECT_TRUE(executor.run_until([&] { return sent.ready(); }, kPatience));
    EXPECT_TRUE(sent.ready() && *sent.result()) << to_string(sent.result()->error());
  };
  send(server_message::Ping{});
  EXPECT_TRUE(executor.run_until(
      [&] { return has([](const ClientMessage& m) { return std::holds_alternative<client_message::Pong>(m); }); },
      kPatience));
  EXPECT_TRUE(executor.run_until(
      [&] {
        return has([](const ClientMessage& m) { return std::holds_alternative<client_message::GlassesFusionEvent>(m); });
      },
      kPatience));
  send(server_message::GlassesCommand{fusion_command::Recenter{}});
  EXPECT_TRUE(renderer.wait_for_output("Sending fusion command: Recenter", kPatience));

  send(server_message::Exit{});
  EXPECT_TRUE(executor.run_until(
      [&] { return std::holds_alternative<client_message::Disconnected>(got.back()); }, kPatience));
  EXPECT_EQ(renderer.finish(kPatience), 0);
  EXPECT_FALSE(stream_error);

  // No renderer any more: sending fails with the library's text.
  auto after = socket.sendEvent(server_message::Ping{});
  ASSERT_TRUE(executor.run_until([&] { return after.ready(); }, kPatience));
  EXPECT_EQ(after.result()->error().kind, BridgeErrorKind::NativeLibError);
}

}  // namespace
}  // namespace kx::bridge
