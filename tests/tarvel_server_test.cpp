// End-to-end: the real `tarvel` binary in server mode with a remote pose
// source fed over loopback UDP, checked on each pose output, on its console
// commands, on its UI link to a fake control application, and on its
// command line and exit codes.

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "platform_socket/unix_socket.hpp"
#include "tarvel_net_client.hpp"
#include "tarvel_process.hpp"

using namespace std::chrono_literals;
using namespace tarvel::test;

namespace {

std::string pose_datagram(double yaw, double pitch = 0, double roll = 0) {
  double v[6] = {0, 0, 0, yaw, pitch, roll};
  return std::string(reinterpret_cast<const char*>(v), sizeof v);
}

double f64_at(const std::string& s, std::size_t off) {
  double v;
  std::memcpy(&v, s.data() + off, 8);
  return v;
}
float f32_at(const std::string& s, std::size_t off) {
  float v;
  std::memcpy(&v, s.data() + off, 4);
  return v;
}

/// A pose server with a remote pose source, in its own config and runtime folders.
struct Server {
  TempDir dir;
  std::uint16_t remote_port = 0;
  Socket feeder = udp_socket();
  std::unique_ptr<TarvelProcess> process;

  Server() {
    std::filesystem::create_directories(dir.path / "cfg");
    std::filesystem::create_directories(dir.path / "run");
    std::filesystem::permissions(dir.path / "run", std::filesystem::perms::owner_all);
    remote_port = bound_port(udp_socket().fd());
  }
  std::map<std::string, std::string> env() const {
    return {{"XDG_CONFIG_HOME", (dir.path / "cfg").string()}, {"XDG_RUNTIME_DIR", (dir.path / "run").string()}};
  }
  std::filesystem::path storage() const { return dir.path / "cfg" / "kelmo_xr" / "storage"; }
  void start(std::vector<std::string> options, const std::vector<std::string>& command) {
    std::vector<std::string> args{"--ar-device-type", R"({"Remote":"127.0.0.1:)" + std::to_string(remote_port) + R"("})"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), command.begin(), command.end());
    process = std::make_unique<TarvelProcess>(args, env());
  }
  void feed(double yaw) { udp_send(feeder, remote_port, pose_datagram(yaw).data(), 48); }
};

/// Feeds yaw until `check(output)` holds for something received by `receive`.
template <class Receive, class Check>
bool feed_until(Server& s, double yaw, Receive receive, Check check, std::chrono::seconds limit = 30s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    s.feed(yaw);
    if (auto got = receive(); got && check(*got)) return true;
  }
  return false;
}

void write_imu_config(const std::filesystem::path& storage, bool invert_yaw) {
  std::filesystem::create_directories(storage);
  auto item = [](bool invert) {
    return std::string(R"({"enabled": true, "sensitivity": 1.0, "invert": )") + (invert ? "true" : "false") +
           R"(, "offset": 0.0, "source": null})";
  };
  std::ofstream(storage / "glasses_imu_config.json")
      << R"({"yaw": )" << item(invert_yaw) << R"(, "pitch": )" << item(false) << R"(, "roll": )" << item(false) << "}";
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(TarvelServer, UdpOutputFollowsTheRemotePoseAndConsoleCommands) {
  Server s;
  auto receiver = udp_socket();
  s.start({}, {"udp", "--port", std::to_string(bound_port(receiver.fd()))});
  ASSERT_TRUE(s.process->wait_for_output("Starting CLI command listener"));
  auto out = s.process->out();
  EXPECT_EQ(out.rfind("Starting Tarvel with AR device type: Some(Remote(\"127.0.0.1:", 0), 0u) << out;
  EXPECT_NE(out.find("INFO [tarvel::ar_server] Running ArServer: Remote"), std::string::npos);
  EXPECT_NE(out.find("INFO [tarvel::ar_server] Running ArServer: Udp { network_config: NetworkConfig { host: "
                     "\"127.0.0.1\", port: "),
            std::string::npos);

  auto yaw_of = [&]() -> std::optional<double> {
    auto d = udp_recv(receiver, 50ms);
    if (!d || d->size() != 48) return std::nullopt;
    return f64_at(*d, 24);
  };
  EXPECT_TRUE(feed_until(s, 20.0, yaw_of, [](double y) { return std::abs(y - 20.0) < 0.5; }));
  EXPECT_TRUE(feed_until(s, -35.0, yaw_of, [](double y) { return std::abs(y + 35.0) < 0.5; }));

  // `ri` reloads the IMU configuration from its file: yaw comes out inverted.
  write_imu_config(s.storage(), true);
  s.process->type("ri");
  EXPECT_TRUE(s.process->wait_for_output("Received CLI command: ReloadImuConfig"));
  EXPECT_TRUE(feed_until(s, 25.0, yaw_of, [](double y) { return std::abs(y + 25.0) < 0.5; }));

  // Garbage datagrams into the remote source do not stop anything.
  udp_send(s.feeder, s.remote_port, "garbage", 7);
  EXPECT_TRUE(feed_until(s, 30.0, yaw_of, [](double y) { return std::abs(y + 30.0) < 0.5; }));

  // Console commands reach the bridge on a later fixed step.
  s.process->type("  r ");
  s.process->type("rp");
  s.process->type("c");
  s.process->type("R");
  s.process->type("help");
  EXPECT_TRUE(s.process->wait_for_output("Sending fusion command: Recenter"));
  EXPECT_TRUE(s.process->wait_for_output("Sending fusion command: ResetPose(None)"));
  EXPECT_TRUE(s.process->wait_for_output("Received CLI command: Calibrate"));
  EXPECT_TRUE(s.process->wait_for_output("Sending fusion command: StartCalibration"));
  EXPECT_TRUE(s.process->wait_for_output("Unknown command: R\n"));
  EXPECT_TRUE(s.process->wait_for_output("Available commands: r, rp, c, help\n"));

  // Two interrupts: one orderly exit.
  s.process->signal(SIGINT);
  s.process->signal(SIGINT);
  EXPECT_EQ(s.process->finish(), 0);
  out = s.process->out();
  EXPECT_EQ(count(out, "Preparing tarvel for exit"), 1u) << out;
  EXPECT_EQ(count(out, "Shutting down AR bridge"), 1u);
  EXPECT_EQ(out.find("ERROR [ar_bridge]"), std::string::npos) << "a clean stop is no error: " << out;
}

TEST(TarvelServer, WebSocketClientsGetTheOrientation) {
  Server s;
  const auto port = free_tcp_port();
  s.start({"--connect-ui"}, {"web-socket", "--port", std::to_string(port)});
  Socket client = websocket_connect(port, 10s);
  ASSERT_TRUE(client) << s.process->out();
  // Plain HTTP on the port is refused and logged; the server goes on.
  Socket http = tcp_connect(port);
  http.send_all("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(http.closed_within(30s));
  EXPECT_TRUE(s.process->wait_for_output("WebSocket handshake failed"));
  // A yaw of 40 degrees is a rotation of -40 degrees about Y.
  const double half = -40.0 * M_PI / 360.0;
  EXPECT_TRUE(feed_until(
      s, 40.0, [&] { return websocket_read_frame(client, 50ms); },
      [&](const auto& f) {
        return f.first == 0x82 && f.second.size() == 32 && std::abs(f64_at(f.second, 8) - std::sin(half)) < 1e-3 &&
               std::abs(f64_at(f.second, 24) - std::cos(half)) < 1e-3;
      }));
  EXPECT_TRUE(s.process->wait_for_output("WebSocket client 0 connected from Some(127.0.0.1:"));
  EXPECT_EQ(s.process->out().find("Starting CLI command listener"), std::string::npos);  // --connect-ui
  s.process->signal(SIGTERM);
  EXPECT_EQ(s.process->finish(), 0);
}

TEST(TarvelServer, MonadoListenerGetsPackets) {
  Server s;
  auto listener = tcp_listener();
  s.start({}, {"monado", "--port", std::to_string(bound_port(listener.fd()))});
  Socket peer;
  for (int i = 0; i < 600 && !peer; ++i) {
    s.feed(10.0);
    peer = accept_within(listener, 50ms);
  }
  ASSERT_TRUE(peer) << s.process->out();
  const double half = -10.0 * M_PI / 360.0;
  EXPECT_TRUE(feed_until(
      s, 10.0, [&] { return peer.read_exact(376, 200ms); },
      [&](const std::string& p) {
        return p.substr(0, 8) == std::string("mndrmt3\0", 8) && p.substr(8, 96) == std::string(96, '\0') &&
               std::abs(f32_at(p, 108) - std::sin(half)) < 1e-3 && f32_at(p, 120) == 0.0f &&
               p.substr(132) == std::string(244, '\0');
      }));
  EXPECT_TRUE(s.process->wait_for_output("Monado initialized, target: 127.0.0.1:"));
  peer.close();  // the driver goes away: the server keeps running
  for (int i = 0; i < 20; ++i) {
    s.feed(11.0);
    std::this_thread::sleep_for(10ms);
  }
  s.process->signal(SIGHUP);
  EXPECT_EQ(s.process->finish(), 0);
}

TEST(TarvelServer, UiLinkWithAFakeControlApplication) {
  Server s;
  auto listener = kx::platform::UnixListener::bind((s.dir.path / "run" / "kelmoxr.sock").string());
  ASSERT_TRUE(listener) << listener.error();
  auto receiver = udp_socket();
  s.start({"--connect-ui"}, {"udp", "--port", std::to_string(bound_port(receiver.fd()))});
  std::optional<kx::platform::UnixStream> app;
  for (int i = 0; i < 300 && !app; ++i) {
    auto accepted = listener->accept(100ms);
    ASSERT_TRUE(accepted) << accepted.error();
    if (*accepted) app = std::move(**accepted);
  }
  ASSERT_TRUE(app) << s.process->out();
  EXPECT_TRUE(s.process->wait_for_output("Successfully connected to UI socket."));

  std::string received;
  auto read_until = [&](const std::string& what) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (received.find(what) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!app->read_some(received, 50ms)) return false;
    }
    return received.find(what) != std::string::npos;
  };
  // Glasses events queued before the connection arrive first.
  EXPECT_TRUE(read_until(R"({"GlassesFusionEvent":{"GlassConnected":)")) << received;
  // Broken, overlong and empty lines are dropped; the link goes on.
  ASSERT_TRUE(app->send_all("{not json\n\n" + std::string(70000, 'x') + "\n\"Nope\"\n"));
  ASSERT_TRUE(app->send_all("\"Ping\"\n"));
  EXPECT_TRUE(read_until("\"Pong\"\n")) << received;
  EXPECT_TRUE(s.process->wait_for_output("Got invalid message (parse error: "));
  // A line split over two writes.
  ASSERT_TRUE(app->send_all("{\"GlassesCommand\":"));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(app->send_all("\"Recenter\"}\n\"ReloadImuConfig\"\n"));
  EXPECT_TRUE(s.process->wait_for_output("Sending fusion command: Recenter"));
  // Every line sent is one JSON document.
  for (std::size_t start = 0, end; (end = received.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_TRUE(received[start] == '{' || received[start] == '"') << received.substr(start, end - start);

  ASSERT_TRUE(app->send_all("\"Exit\"\n"));
  EXPECT_EQ(s.process->finish(), 0);
  EXPECT_NE(s.process->out().find("Got message: Exit"), std::string::npos);
}

/// Poses sent to the remote source as fast as loopback takes them, far more
/// than the renderer takes per fixed step, until the end of the scope.
class Flood {
 public:
  explicit Flood(std::uint16_t port)
      : thread_([this, port] {
          Socket out = udp_socket();
          const std::string datagram = pose_datagram(15.0);
          while (!stop_) udp_send(out, port, datagram.data(), datagram.size());
        }) {}
  ~Flood() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

/// True when a pose datagram sent after this call arrives.
bool output_flows(const Socket& receiver) {
  char buf[2048];
  while (::recv(receiver.fd(), buf, sizeof buf, MSG_DONTWAIT) >= 0) {
  }
  return udp_recv(receiver, 30s).has_value();
}

/// The fake control application's end of the UI link, once the renderer has connected.
std::optional<kx::platform::UnixStream> accept_renderer(kx::platform::UnixListener& listener, TarvelProcess& p) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline && p.running()) {
    auto accepted = listener.accept(100ms);
    if (!accepted) return std::nullopt;
    if (*accepted) return std::move(**accepted);
  }
  return std::nullopt;
}

TEST(TarvelServer, ATakenRemotePortAndACalibrationWithoutGlassesReachTheControlApplication) {
  Server s;
  // Another program holds the remote source's port.
  Socket holder = udp_socket();
  s.remote_port = bound_port(holder.fd());
  auto listener = kx::platform::UnixListener::bind((s.dir.path / "run" / "kelmoxr.sock").string());
  ASSERT_TRUE(listener) << listener.error();
  s.start({"--connect-ui"}, {"udp", "--port", std::to_string(bound_port(udp_socket().fd()))});
  auto app = accept_renderer(*listener, *s.process);
  ASSERT_TRUE(app) << s.process->out();
  std::string received;
  auto read_until = [&](const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (received.find(what) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (!app->read_some(received, 50ms)) return false;
    }
    return received.find(what) != std::string::npos;
  };
  const std::string bind_error =
      "I/O error: cannot bind 127.0.0.1:" + std::to_string(s.remote_port) + ": Address already in use";
  EXPECT_TRUE(read_until(R"({"GlassesFusionEvent":{"Error":"GlassesError: )" + bind_error + "\"}}\n"))
      << received << s.process->out();
  EXPECT_NE(s.process->out().find("ERROR [ar_bridge] Failed to open Remote("), std::string::npos) << s.process->out();

  // No glasses: a calibration asked for is answered, not lost in a log line.
  ASSERT_TRUE(app->send_all("{\"GlassesCommand\":\"StartCalibration\"}\n"));
  EXPECT_TRUE(read_until(R"({"GlassesFusionEvent":{"Error":"Cannot calibrate: no glasses connected"}})" "\n"))
      << received << s.process->out();
  EXPECT_TRUE(s.process->wait_for_output("WARN [ar_bridge] StartCalibration not sent: no glasses connected"));
  EXPECT_EQ(s.process->out().find("SendError"), std::string::npos) << s.process->out();

  ASSERT_TRUE(app->send_all("\"Exit\"\n"));
  EXPECT_EQ(s.process->finish(), 0);
}

TEST(TarvelServer, AnOutputAimedAtItsOwnRemoteSourceIsNotSentAndTheControlApplicationIsTold) {
  Server s;
  auto listener = kx::platform::UnixListener::bind((s.dir.path / "run" / "kelmoxr.sock").string());
  ASSERT_TRUE(listener) << listener.error();
  // The defaults' shape: the output goes to 127.0.0.1 on the source's own port.
  s.start({"--connect-ui"}, {"udp", "--port", std::to_string(s.remote_port)});
  auto app = accept_renderer(*listener, *s.process);
  ASSERT_TRUE(app) << s.process->out();
  const std::string text = "The UDP pose output to 127.0.0.1:" + std::to_string(s.remote_port) +
                           " would come back in as head pose through the remote pose source on 127.0.0.1:" +
                           std::to_string(s.remote_port) + "; it is not sent. Give one of them another port.";
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (received.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    ASSERT_TRUE(app->read_some(received, 50ms)) << received;
  EXPECT_NE(received.find(R"({"GlassesFusionEvent":{"Error":")" + text + "\"}}\n"), std::string::npos) << received;
  EXPECT_NE(s.process->out().find("ERROR [tarvel::ar_server_plugins::server_udp_handler] " + text), std::string::npos)
      << s.process->out();
  ASSERT_TRUE(app->send_all("\"Exit\"\n"));
  EXPECT_EQ(s.process->finish(), 0);
}

TEST(TarvelServer, AFifoInPlaceOfASettingsFileIsReplacedAndTheStartGoesOn) {
  Server s;
  std::filesystem::create_directories(s.storage());
  const auto fifo = s.storage() / "glasses_imu_config.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto receiver = udp_socket();
  s.start({}, {"udp", "--port", std::to_string(bound_port(receiver.fd()))});
  ASSERT_TRUE(s.process->wait_for_output("Starting CLI command listener")) << s.process->out();
  const std::string out = s.process->out();
  EXPECT_NE(out.find("Failed to load persistent data: not a regular file\nDeleted Persistent file: ()\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(std::filesystem::is_regular_file(fifo)) << "the defaults took its place";
  s.process->signal(SIGINT);
  EXPECT_EQ(s.process->finish(), 0);
}

TEST(TarvelServer, FloodedWithPosesAndConsoleCommandsItKeepsAnsweringAndStops) {
  Server s;
  auto receiver = udp_socket();
  s.start({}, {"udp", "--port", std::to_string(bound_port(receiver.fd()))});
  ASSERT_TRUE(s.process->wait_for_output("Starting CLI command listener", 30s));
  ASSERT_TRUE(s.process->wait_signal_handlers());
  Flood flood(s.remote_port);
  ASSERT_TRUE(output_flows(receiver)) << s.process->out();

  // Many more commands than the bridge's command channel holds, at once.
  std::string lines = "r";
  for (int i = 1; i < 30; ++i) lines += "\nr";
  s.process->type(lines);
  EXPECT_TRUE(s.process->wait_output(
      [](const std::string& out) { return count(out, "Sending fusion command: Recenter\n") == 30; }))
      << s.process->out();
  EXPECT_TRUE(output_flows(receiver)) << "poses keep leaving the renderer";

  s.process->signal(SIGINT);
  EXPECT_EQ(s.process->finish(30s), 0);
  EXPECT_EQ(count(s.process->out(), "Preparing tarvel for exit"), 1u);
}

TEST(TarvelServer, FloodedWithPosesAndUiCommandsItKeepsAnsweringAndStops) {
  Server s;
  auto listener = kx::platform::UnixListener::bind((s.dir.path / "run" / "kelmoxr.sock").string());
  ASSERT_TRUE(listener) << listener.error();
  auto receiver = udp_socket();
  s.start({"--connect-ui"}, {"udp", "--port", std::to_string(bound_port(receiver.fd()))});
  auto app = accept_renderer(*listener, *s.process);
  ASSERT_TRUE(app) << s.process->out();
  ASSERT_TRUE(s.process->wait_signal_handlers());
  Flood flood(s.remote_port);
  ASSERT_TRUE(output_flows(receiver)) << s.process->out();

  // Twelve glasses commands and a Ping in one piece: the dispatch hands them
  // all to one fixed step.
  std::string lines;
  for (int i = 0; i < 12; ++i) lines += "{\"GlassesCommand\":\"Recenter\"}\n";
  ASSERT_TRUE(app->send_all(lines + "\"Ping\"\n"));
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (received.find("\"Pong\"\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    ASSERT_TRUE(app->read_some(received, 100ms));
  EXPECT_NE(received.find("\"Pong\"\n"), std::string::npos) << s.process->out();
  EXPECT_TRUE(s.process->wait_output(
      [](const std::string& out) { return count(out, "Sending fusion command: Recenter\n") == 12; }))
      << s.process->out();
  EXPECT_TRUE(output_flows(receiver)) << "poses keep leaving the renderer";

  s.process->signal(SIGINT);
  EXPECT_EQ(s.process->finish(30s), 0);
}

TEST(TarvelServer, AResetByTheControlApplicationDoesNotEndTheRenderer) {
  Server s;
  auto listener = kx::platform::UnixListener::bind((s.dir.path / "run" / "kelmoxr.sock").string());
  ASSERT_TRUE(listener) << listener.error();
  s.start({"--connect-ui"}, {"udp", "--port", std::to_string(bound_port(udp_socket().fd()))});
  auto app = accept_renderer(*listener, *s.process);
  ASSERT_TRUE(app) << s.process->out();
  ASSERT_TRUE(s.process->wait_signal_handlers());
  // The renderer's queued glasses events arrive; the control application
  // sends a Ping and closes without reading them: the connection is reset.
  pollfd readable{app->fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, 30'000), 1);
  ASSERT_TRUE(app->send_all("\"Ping\"\n"));
  app.reset();
  // The Pong finds the peer gone and is lost; the renderer goes on.
  EXPECT_TRUE(s.process->wait_for_output("Failed to write to socket: ", 30s)) << s.process->out();
  EXPECT_TRUE(s.process->running());
  EXPECT_EQ(s.process->out().find("Disconnected from UI socket."), std::string::npos) << s.process->out();

  s.process->signal(SIGINT);
  EXPECT_EQ(s.process->finish(30s), 0);
  EXPECT_EQ(s.process->out().find("Failed to read from socket"), std::string::npos) << s.process->out();
}

TEST(TarvelCommandLine, ExitCodesAndPrintedLines) {
  TempDir dir;
  std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", dir.path.string()}, {"XDG_RUNTIME_DIR", dir.path.string()}};
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out_prefix;  // standard output starts with this
    std::string err_part;    // standard error contains this
  };
  const std::vector<Case> cases{
      {{"--nope"}, 2, "", "error: unexpected argument '--nope'"},
      {{"--connect-ui", "true"}, 2, "", "error: unrecognized subcommand 'true'"},
      {{"udp", "--port", "70000"}, 2, "", "error: invalid value '70000'"},
      {{"--help"}, 0, "Usage: tarvel", ""},
      {{"--version"}, 0, "tarvel 0.0.1\n", ""},
      {{"udp"}, 0, "Starting Tarvel with AR device type: None\nNo glasses connected\n", ""},
      {{"--ar-device-type", "\"Virtual\"", "udp"}, 0,
       "Starting Tarvel with AR device type: Some(Virtual)\nNo glasses connected\n", ""},
      {{"--ar-device-type", "not-a-device", "mouse"}, 0, "Starting Tarvel with AR device type: None\n", ""},
      {{"--ar-device-type", R"({"Remote":"127.0.0.1:0"})", "udp", "--host", "localhost"}, 101,
       "Starting Tarvel with AR device type: Some(Remote(\"127.0.0.1:0\"))\n", "Invalid host address"},
  };
  for (const auto& c : cases) {
    TarvelProcess p(c.args, env);
    p.close_stdin();
    EXPECT_EQ(p.finish(), c.code) << c.args[0] << "\n" << p.out() << p.err();
    EXPECT_EQ(p.out().rfind(c.out_prefix, 0), 0u) << p.out();
    EXPECT_NE(p.err().find(c.err_part), std::string::npos) << p.err();
    if (c.code == 101) {
      EXPECT_NE(p.err().find("panicked at"), std::string::npos) << p.err();
    }
  }

  // The probe prints one JSON line and nothing else, even with a sub-command;
  // Mesa gives at least one adapter to each back end.
  TarvelProcess probe({"--check-gpu", "--json", "{}", "udp"}, env);
  EXPECT_EQ(probe.finish(), 0);
  const auto out = probe.out();
  unsigned gl = 0, vulkan = 0;
  char end = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), R"({"dx12_adapters":%u,"vulkan_adapters":%u}%c)", &gl, &vulkan, &end), 3) << out;
  EXPECT_EQ(end, '\n');
  EXPECT_GE(gl, 1u) << out;
  EXPECT_GE(vulkan, 1u) << out;
  EXPECT_EQ(count(out, "\n"), 1u);
  EXPECT_EQ(out.back(), '\n');

  // An unreadable log filter stops server mode with a fatal report.
  auto bad_log = env;
  bad_log["KELMOXR_LOG"] = "tarvel=loud";
  TarvelProcess p({"--ar-device-type", R"({"Remote":"127.0.0.1:0"})", "udp"}, bad_log);
  EXPECT_EQ(p.finish(), 101);
  EXPECT_NE(p.err().find("loud"), std::string::npos) << p.err();
}

/// The settings files are written, and the console-signal handler is in
/// place.
void wait_until_running(const TempDir& dir, TarvelProcess& p) {
  ASSERT_TRUE(p.wait_signal_handlers()) << p.out() << p.err();
  EXPECT_TRUE(std::filesystem::exists(dir.path / "kelmo_xr" / "storage" / "ar_space_display_setups.json"));
}

TEST(TarvelWorkspace, StartsWithThePluginsThatExist) {
  TempDir dir;
  std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", dir.path.string()}, {"XDG_RUNTIME_DIR", dir.path.string()}};
  {
    TarvelProcess p({}, env);
    ASSERT_TRUE(p.wait_for_output("DXCompiler: "));
    wait_until_running(dir, p);
    p.signal(SIGTERM);
    EXPECT_EQ(p.finish(), 0);
    EXPECT_EQ(p.out().rfind("Starting Tarvel with AR device type: None\nBackends: Some(GL)\n"
                            "GPU Power Preference: HighPerformance\nDXCompiler: Fxc\n",
                            0),
              0u)
        << p.out();
    EXPECT_EQ(p.out().find("CLI Args"), std::string::npos);
    for (const char* name : {"immersive_scene", "ar_space_keybindings", "global_keybindings", "app_settings",
                             "hand_tracking_settings", "glasses_imu_config", "ar_space_display_setups"})
      EXPECT_TRUE(std::filesystem::exists(dir.path / "kelmo_xr" / "storage" / (std::string(name) + ".json"))) << name;
  }
  {
    TarvelProcess p({"--json", "not json", "-u", "true", "--dxcompiler", "fxc", "-g", "Low"}, env);
    ASSERT_TRUE(p.wait_for_output("DXCompiler: "));
    wait_until_running(dir, p);
    p.signal(SIGTERM);
    EXPECT_EQ(p.finish(), 0);
    EXPECT_NE(p.out().find("Failed to parse CLI Args: Error("), std::string::npos) << p.out();
    EXPECT_NE(p.out().find("Backends: Some(VULKAN)\nGPU Power Preference: HighPerformance\nDXCompiler: StaticDxc\n"),
              std::string::npos);
  }
  {
    TarvelProcess p({"--json", R"({"use_native_3dof": true, "initial_rendering_monitors": [], "immersive_assets": []})"},
                    env);
    ASSERT_TRUE(p.wait_for_output("DXCompiler: "));
    wait_until_running(dir, p);
    p.signal(SIGTERM);
    EXPECT_EQ(p.finish(), 0);
    EXPECT_NE(p.out().find("Parsed CLI Args: CliArgs { monitor: None, "), std::string::npos) << p.out();
  }
}
