#include "ar_server_plugins/pose_outputs.hpp"

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "ar_drivers/remote.hpp"
#include "ipc_messages/messages.hpp"
#include "tarvel_net_client.hpp"

using namespace tarvel::ar_server_plugins;
using namespace std::chrono_literals;
using kx::engine::App;
namespace fe = kx::ar_driver_utils::events::fusion_event;
namespace t = tarvel::test;

namespace {

/// An app stepped one fixed step at a time on a fake clock.
struct Fixture {
  App app;
  std::shared_ptr<kx::engine::FakeClock> clock = std::make_shared<kx::engine::FakeClock>();
  /// `started`: the start-up has run (plugins added later have none).
  explicit Fixture(bool started = true) {
    app.set_clock(clock);
    app.add_message<FusionEvent>();
    if (started) app.update();
  }
  void step(std::vector<FusionEvent> events) {
    for (auto& e : events) app.world().write_message(std::move(e));
    clock->advance(kx::engine::kDefaultFixedStep);
    app.update();
  }
};

FusionEvent imu(Quat q, std::optional<std::array<float, 3>> position = std::nullopt) {
  return fe::UpdateImu{{q.x, q.y, q.z, q.w}, position};
}
Quat about_y(float a) { return {0, std::sin(a / 2), 0, std::cos(a / 2)}; }

double f64_at(const std::string& s, std::size_t off) {
  double v;
  std::memcpy(&v, s.data() + off, 8);
  return v;
}

}  // namespace

TEST(PoseOutputs, TargetAddressAcceptsIpLiteralsOnly) {
  EXPECT_EQ(target_address({"127.0.0.1", 4242}).to_string(), "127.0.0.1:4242");
  EXPECT_EQ(target_address({"::1", 5}).to_string(), "[::1]:5");
  EXPECT_EXIT(target_address({"localhost", 1}), testing::ExitedWithCode(101), "Invalid host address");
}

TEST(PoseOutputs, UdpSendsOneDatagramPerPoseInOrder) {
  auto receiver = t::udp_socket();
  const auto port = t::bound_port(receiver.fd());
  Fixture f;
  f.app.add_plugins(ServerUdpHandler{{"127.0.0.1", port}});
  f.step({fe::GlassConnected{"x"}, fe::CalibrationProgress{0.5f}});
  EXPECT_FALSE(f.app.world().resource<UdpBroadcast>().socket);  // nothing before the first pose
  EXPECT_FALSE(t::udp_recv(receiver, 50ms));
  f.step({imu(about_y(0.1f)), imu(about_y(0.2f)), imu(about_y(0.3f), std::array<float, 3>{0.01f, 0, 0})});
  for (float a : {0.1f, 0.2f, 0.3f}) {
    auto d = t::udp_recv(receiver, 30s);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->size(), 48u);
    EXPECT_NEAR(f64_at(*d, 24), -a * 57.29578, 1e-3);
    if (a == 0.3f) {
      EXPECT_NEAR(f64_at(*d, 0), -1.0, 1e-5);
    }
  }
}

TEST(PoseOutputs, UdpWithNobodyListeningGoesOn) {
  auto port = t::bound_port(t::udp_socket().fd());  // closed again at once
  Fixture f;
  f.app.add_plugins(ServerUdpHandler{{"127.0.0.1", port}});
  for (int i = 0; i < 5; ++i) f.step({imu(about_y(0.1f * i))});
  EXPECT_TRUE(f.app.world().resource<UdpBroadcast>().socket);
}

TEST(PoseOutputs, UdpAimedAtTheRenderersOwnRemoteSourceIsNotSentAndTheControlApplicationIsTold) {
  // The remote pose source as the bridge opens it, on the address the
  // control application's defaults give it, and another receiver.
  const auto port = t::bound_port(t::udp_socket().fd());  // closed again at once
  const std::string source_address = "0.0.0.0:" + std::to_string(port);
  auto source = kx::ar_drivers::open_remote(source_address);
  ASSERT_TRUE(source) << source.error().to_string();
  auto elsewhere = t::udp_socket();

  for (const bool loop : {true, false}) {
    SCOPED_TRACE(loop ? "aimed at the source" : "aimed elsewhere");
    const std::uint16_t target = loop ? port : t::bound_port(elsewhere.fd());
    Fixture f(false);
    f.app.add_message<kx::ipc::ClientMessage>();
    std::vector<kx::ipc::ClientMessage> told;
    f.app.add_systems(kx::engine::Schedule::Last, [&told](kx::engine::MessageReader<kx::ipc::ClientMessage> r) {
      for (const auto& m : r.read()) told.push_back(m);
    });
    f.app.add_plugins(ServerUdpHandler{{"127.0.0.1", target}, source_address});
    for (int i = 0; i < 3; ++i) f.step({imu(about_y(0.1f * static_cast<float>(i)))});
    if (loop) {
      // Nothing came back in: the source's next read only waits.
      auto read = (*source)->read_event();
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind(), kx::ar_drivers::GlassesError::Kind::PacketTimeout);
      ASSERT_EQ(told.size(), 1u);
      const auto& error = std::get<fe::Error>(std::get<kx::ipc::client_message::GlassesFusionEvent>(told[0]).event);
      EXPECT_EQ(error.message,
                "The UDP pose output to 127.0.0.1:" + std::to_string(port) +
                    " would come back in as head pose through the remote pose source on " + source_address +
                    "; it is not sent. Give one of them another port.");
    } else {
      EXPECT_TRUE(t::udp_recv(elsewhere, 30s));
      EXPECT_TRUE(told.empty());
    }
  }
}

TEST(PoseOutputs, MonadoConnectsLazilyAndWritesPackets) {
  auto listener = t::tcp_listener();
  const auto port = t::bound_port(listener.fd());
  Fixture f;
  f.app.add_plugins(ServerMonado{{"127.0.0.1", port}});
  f.step({fe::GlassConnected{"x"}});
  EXPECT_FALSE(t::accept_within(listener, 50ms));
  f.step({imu(Quat{}), imu(Quat{0, 0, 0, 1}, std::array<float, 3>{1, 2, 3})});
  auto peer = t::accept_within(listener, 30s);
  ASSERT_TRUE(peer);
  auto a = peer.read_exact(376, 30s);
  auto b = peer.read_exact(376, 30s);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->substr(0, 8), std::string("mndrmt3\0", 8));
  float pos[3];
  std::memcpy(pos, b->data() + 120, sizeof pos);
  EXPECT_EQ(pos[0], 1.0f);
  EXPECT_EQ(pos[2], 3.0f);
  // The peer goes away: later writes fail without stopping anything.
  peer.close();
  for (int i = 0; i < 5; ++i) f.step({imu(Quat{})});
}

TEST(PoseOutputs, MonadoWithoutListenerRetriesSilently) {
  auto port = t::free_tcp_port();
  Fixture f;
  f.app.add_plugins(ServerMonado{{"127.0.0.1", port}});
  f.step({imu(Quat{}), imu(Quat{})});
  EXPECT_FALSE(f.app.world().resource<MonadoBroadcast>().stream);
  auto listener = t::tcp_listener(port);
  ASSERT_TRUE(listener);
  f.step({imu(Quat{})});
  EXPECT_TRUE(t::accept_within(listener, 30s));
}

TEST(PoseOutputs, WebSocketClientsGetFrames) {
  auto port = t::free_tcp_port();
  Fixture f;
  f.app.add_plugins(ServerWebSocketHandler{{"127.0.0.1", port}});
  auto client = t::websocket_connect(port);
  ASSERT_TRUE(client);
  auto& server = *f.app.world().resource<WebSocketBroadcast>().sender;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (server.client_count() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(server.client_count(), 1u);
  f.step({fe::CalibrationStarted{true}, imu(Quat{})});
  auto frame = t::websocket_read_frame(client, 30s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->first, 0x82);
  EXPECT_EQ(frame->second.size(), 32u);
  EXPECT_EQ(f64_at(frame->second, 24), 1.0);
  EXPECT_EQ(frame->second.substr(0, 24), std::string(24, '\0'));
}

InputSimFactory recording_factory(std::shared_ptr<kx::platform::RecordingInputSim> sim) {
  return [sim]() -> tl::expected<std::unique_ptr<kx::platform::InputSim>, std::string> {
    struct Forward final : kx::platform::InputSim {
      std::shared_ptr<kx::platform::RecordingInputSim> to;
      tl::expected<void, std::string> move_mouse_relative(int dx, int dy) override {
        return to->move_mouse_relative(dx, dy);
      }
    };
    auto f = std::make_unique<Forward>();
    f->to = sim;
    return f;
  };
}

TEST(PoseOutputs, MouseMovesByTheRotationBetweenPoses) {
  auto sim = std::make_shared<kx::platform::RecordingInputSim>();
  auto factory = recording_factory(sim);
  Fixture f;
  f.app.add_plugins(ServerMouseHandler{2000.0f, false, false, factory});
  f.step({imu(about_y(0.0f))});  // first pose: nothing moves
  EXPECT_TRUE(sim->moves().empty());
  f.step({imu(about_y(0.01f))});
  f.step({imu(about_y(0.0104f))});  // 0.0004 rad: 0.8, truncated to nothing
  f.step({fe::Calibrated{true}, imu(about_y(0.0004f))});
  auto moves = sim->moves();
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0], std::make_pair(-20, 0));
  EXPECT_EQ(moves[1], std::make_pair(20, 0));

  auto inverted = std::make_shared<kx::platform::RecordingInputSim>();
  Fixture g;
  g.app.add_plugins(ServerMouseHandler{2000.0f, true, false, recording_factory(inverted)});
  g.step({imu(Quat{}), imu(about_y(0.01f))});
  EXPECT_EQ(inverted->moves(), (std::vector<std::pair<int, int>>{{20, 0}}));
}

TEST(PoseOutputs, MouseWithHidDriverMakesNoInstance) {
  bool made = false;
  auto factory = [&made]() -> tl::expected<std::unique_ptr<kx::platform::InputSim>, std::string> {
    made = true;
    return std::make_unique<kx::platform::RecordingInputSim>();
  };
  Fixture f;
  f.app.add_plugins(ServerMouseHandler{2000.0f, false, true, factory});
  f.step({imu(Quat{}), imu(about_y(0.5f))});
  EXPECT_FALSE(made);
  EXPECT_FALSE(f.app.world().resource<MouseEventHandler>().input);
}
