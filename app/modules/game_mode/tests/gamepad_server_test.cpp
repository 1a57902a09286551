// The gamepad datagram, the bind host and port rules, and the gamepad
// server on loopback with a fake pad: driver gate, start and stop, which
// datagrams reach the pad, and the bound on waiting states under a flood.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUdpSocket>

#include "fakes.hpp"
#include "game_mode/gamepad_remote_data.hpp"
#include "game_mode/gamepad_server.hpp"
#include "game_mode/native_pad.hpp"

namespace kx::game_mode {
namespace {

using namespace testing;
using State = kx::bridge::VigemXboxGamepadState;

std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

TEST(GamepadDatagram, Decoding) {
  auto d = GamepadRemoteData::decode(bytes({0x01, 0x00, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0x7F, 0, 0, 0, 0}));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->toVigemXboxGamepadState(), (State{1, 255, 0, -32768, 32767, 0, 0}));
  // Every field in its place, little-endian.
  d = GamepadRemoteData::decode(bytes({0x34, 0x12, 7, 9, 0xFE, 0xFF, 0x02, 0x00, 0x00, 0x01, 0x01, 0x80}));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->toVigemXboxGamepadState(), (State{0x1234, 7, 9, -2, 2, 256, -32767}));
  // 11 bytes are no state; 20 bytes give their first 12.
  EXPECT_FALSE(GamepadRemoteData::decode(bytes({1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10})));
  auto twenty = bytes({5, 0, 1, 2, 0, 0, 0, 0, 0, 0, 3, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  d = GamepadRemoteData::decode(twenty);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->toVigemXboxGamepadState(), (State{5, 1, 2, 0, 0, 0, 3}));
}

TEST(GamepadFakes, AnswersPendingWhenTheFakeGoesAreDropped) {
  app();
  int answered = 0;
  {
    FakePad pad;
    FakeGamepadDriver driver;
    pad.isConnected().then([&](app::Result<bool>) { ++answered; });
    pad.updateGamepad({}).then([&](app::Status) { ++answered; });
    driver.driverVersion("x").then([&](app::Result<std::optional<QString>>) { ++answered; });
  }
  // Zero timers run in the order they were made: once this one ran, the
  // fakes' answers would have run too.
  bool turned = false;
  QTimer::singleShot(0, [&] { turned = true; });
  ASSERT_TRUE(waitFor([&] { return turned; }));
  EXPECT_EQ(answered, 0);
}

TEST(GamepadServerRules, BindHostAndPort) {
  const QHostAddress any(QHostAddress::AnyIPv4), loopback(QHostAddress::LocalHost);
  const std::pair<const char*, std::optional<QHostAddress>> hosts[] = {
      {"  ANY ", any},     {"*", any},          {"", any},          {"0.0.0.0", any},
      {"LocalHost", loopback}, {"192.168.1.7", QHostAddress("192.168.1.7")},
      {"::1", QHostAddress("::1")}, {"pc-name", std::nullopt}, {"300.1.1.1", std::nullopt},
  };
  for (const auto& [text, address] : hosts) EXPECT_EQ(GamepadServer::parseBindHost(text), address) << text;
  const std::pair<const char*, std::optional<std::uint16_t>> ports[] = {
      {"5000", 5000}, {" 65535 ", 65535}, {"1", 1}, {"0", std::nullopt}, {"70000", std::nullopt},
      {"50a", std::nullopt}, {"", std::nullopt}, {"-1", std::nullopt},
  };
  for (const auto& [text, port] : ports) EXPECT_EQ(GamepadServer::parsePort(text), port) << text;
}

/// A server with fakes, opened; `installed` says whether the driver answers a version.
struct Fixture {
  FakePad pad;
  FakeGamepadDriver driver;
  FakeUi messages;
  QList<QHostAddress> lan;
  std::unique_ptr<GamepadServer> server;

  explicit Fixture(bool installed = true) {
    app();
    if (installed) driver.version = std::optional<QString>("uinput");
    server = std::make_unique<GamepadServer>(pad, driver, messages, [this] { return lan; });
  }
  void open() {
    server->open();
    EXPECT_EQ(server->gate(), GamepadServer::Gate::loading);
    EXPECT_TRUE(waitFor([&] { return server->gate() != GamepadServer::Gate::loading; }));
  }
  /// Starts on loopback at a free port and waits until it serves.
  void serve() {
    server->hostText = "127.0.0.1";
    // A free port can be taken by another program before the bind: try another.
    for (int attempt = 0; attempt < 5 && !server->serving(); ++attempt) {
      server->portText = QString::number(freePort());
      server->start();
      EXPECT_TRUE(waitFor([&] { return !server->busy(); }));
    }
    EXPECT_TRUE(server->serving());
  }
  static std::uint16_t freePort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
  }
  void send(const std::vector<std::uint8_t>& datagram) {
    sender.writeDatagram(reinterpret_cast<const char*>(datagram.data()), static_cast<qint64>(datagram.size()),
                         QHostAddress::LocalHost, server->boundPort());
  }
  QUdpSocket sender;
};

std::vector<std::uint8_t> stateBytes(std::uint16_t buttons, std::size_t size = 12) {
  std::vector<std::uint8_t> out(size, 0);
  out[0] = static_cast<std::uint8_t>(buttons & 0xFF);
  out[1] = static_cast<std::uint8_t>(buttons >> 8);
  return out;
}

TEST(GamepadServer, DriverGateFollowsTheProbes) {
  Fixture f(false);
  f.open();
  EXPECT_EQ(f.server->gate(), GamepadServer::Gate::installRequired);
  EXPECT_EQ(f.server->subtitle(), "Install ViGEmBus to use a virtual Xbox 360 controller.");
  EXPECT_EQ(f.driver.askedPaths.at(0), qEnvironmentVariableIsSet("SystemRoot")
                                           ? qEnvironmentVariable("SystemRoot") + "\\System32\\drivers\\ViGEmBus.sys"
                                           : QString("C:\\Windows\\System32\\drivers\\ViGEmBus.sys"));

  // No installer beside the app: the message, nothing launched.
  f.server->launchInstaller();
  EXPECT_EQ(f.messages.texts("error").back(), GamepadDriverTexts{}.installerMissing);
  EXPECT_EQ(f.driver.launches, 0);

  // The installer runs, then the probe finds the driver (without passing through loading).
  QTemporaryDir dir;
  f.driver.installer = dir.filePath("installer");
  QFile(f.driver.installer).open(QIODevice::WriteOnly);
  f.server->launchInstaller();
  EXPECT_EQ(f.driver.launches, 1);
  EXPECT_TRUE(f.server->probing());
  EXPECT_TRUE(waitFor([&] { return f.server->gate() == GamepadServer::Gate::ready; }));
  EXPECT_FALSE(f.server->probing());
  EXPECT_FALSE(f.server->busy());
  EXPECT_EQ(f.server->driverVersion(), QString("uinput"));
  EXPECT_EQ(f.server->subtitle(), "Start the UDP gamepad server to plug in the virtual controller.");

  // A failing installer shows its text and probes nothing.
  f.driver.installError = "pkexec was dismissed";
  const auto probes = f.driver.askedPaths.size();
  f.server->launchInstaller();
  EXPECT_EQ(f.messages.texts("error").back(), "pkexec was dismissed");
  EXPECT_EQ(f.driver.askedPaths.size(), probes);

  // A failing probe counts as not installed.
  f.driver.version = app::fail("bridge down");
  f.server->probe();
  EXPECT_TRUE(waitFor([&] { return f.server->gate() == GamepadServer::Gate::installRequired; }));
}

TEST(GamepadServer, HostPrefillTakesTheFirstLanAddressOnlyOverTheDefault) {
  {
    Fixture f;
    f.lan = {QHostAddress("127.0.0.1"), QHostAddress("192.168.1.20"), QHostAddress("10.0.0.5")};
    f.open();
    EXPECT_EQ(f.server->hostText, "192.168.1.20");
  }
  {
    Fixture f;
    f.open();  // no LAN address
    EXPECT_EQ(f.server->hostText, "127.0.0.1");
  }
  {
    Fixture f;
    f.lan = {QHostAddress("192.168.1.20")};
    f.server->hostText = "10.1.1.1";
    f.open();
    EXPECT_EQ(f.server->hostText, "10.1.1.1");
  }
}

TEST(GamepadServer, ServesDatagramsOnLoopback) {
  Fixture f;
  f.open();
  f.server->hostText = "pc-name";
  f.server->start();
  EXPECT_EQ(f.messages.texts("error").back(), gamepad_text::kInvalidHost);
  f.server->hostText = "127.0.0.1";
  f.server->portText = "0";
  f.server->start();
  EXPECT_EQ(f.messages.texts("error").back(), gamepad_text::kInvalidPort);
  EXPECT_EQ(f.pad.connects, 0);

  f.serve();
  EXPECT_EQ(f.pad.connects, 1);
  EXPECT_EQ(f.server->subtitle(), "UDP server is running; virtual controller is plugged in.");
  f.send(stateBytes(1, 11));  // too short: nothing
  f.send(stateBytes(2, 20));  // applies its first 12 bytes
  f.send(bytes({0x01, 0x00, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0x7F, 0, 0, 0, 0}));
  EXPECT_TRUE(waitFor([&] { return f.pad.states.size() == 2; }));
  EXPECT_EQ(f.pad.states[0], (State{2, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f.pad.states[1], (State{1, 255, 0, -32768, 32767, 0, 0}));

  // A failed update is only logged; the next state still goes through.
  f.pad.updateError = "gone";
  f.send(stateBytes(3));
  f.pad.updateError.reset();
  f.send(stateBytes(4));
  EXPECT_TRUE(waitFor([&] { return f.pad.states.size() == 4; }));
  EXPECT_EQ(f.pad.states[3].buttons, 4);

  // Stop: the socket closes and the pad is unplugged.
  f.server->stop();
  EXPECT_FALSE(f.server->serving());
  EXPECT_EQ(f.server->boundPort(), 0);
  EXPECT_TRUE(waitFor([&] { return !f.pad.plugged; }));
}

TEST(GamepadServer, DatagramsDuringThePlugInAreDropped) {
  Fixture f;
  f.open();
  f.pad.hold = true;
  f.server->hostText = "localhost";
  f.server->portText = QString::number(Fixture::freePort());
  f.server->start();
  EXPECT_TRUE(f.server->busy());
  f.server->start();  // a second busy action is dropped
  EXPECT_EQ(f.pad.connects, 1);
  ASSERT_NE(f.server->boundPort(), 0);  // bound before the pad is plugged in
  f.send(stateBytes(7));
  EXPECT_TRUE(waitFor([&] { return f.server->datagramsRead() == 1; }));
  f.pad.release();
  EXPECT_TRUE(f.server->serving());
  EXPECT_TRUE(waitFor([&] { return f.server->waitingStates() == 0; }));
  f.send(stateBytes(8));
  EXPECT_TRUE(waitFor([&] { return !f.pad.states.empty(); }));
  EXPECT_EQ(f.pad.states.size(), 1u);
  EXPECT_EQ(f.pad.states[0].buttons, 8);
}

TEST(GamepadServer, AFailedPlugInClosesTheSocket) {
  Fixture f;
  f.open();
  f.pad.connectError = "The virtual gamepad bus is not available: /dev/uinput is not writable";
  f.server->portText = QString::number(Fixture::freePort());
  f.server->hostText = "127.0.0.1";
  f.server->start();
  EXPECT_TRUE(waitFor([&] { return !f.server->busy(); }));
  EXPECT_FALSE(f.server->serving());
  EXPECT_EQ(f.server->boundPort(), 0);
  EXPECT_EQ(f.messages.texts("error").back(), gamepad_text::kStartFailed + *f.pad.connectError);
  // The port is free again.
  QUdpSocket again;
  EXPECT_TRUE(again.bind(QHostAddress::LocalHost, f.server->parsePort(f.server->portText).value()));
}

TEST(GamepadServer, AFloodKeepsOnlyTheNewestWaitingStates) {
  Fixture f;
  f.open();
  f.serve();
  f.pad.hold = true;  // the first state's pad call stays open
  constexpr int kSent = 100;
  for (int i = 1; i <= kSent; ++i) {
    f.send(stateBytes(static_cast<std::uint16_t>(i)));
    ASSERT_TRUE(waitFor([&] { return f.server->datagramsRead() == static_cast<std::uint64_t>(i); }));
  }
  EXPECT_EQ(f.pad.connectedQueries, 1);  // one apply open, the rest waiting
  EXPECT_EQ(f.server->waitingStates(), GamepadServer::kMaxWaitingStates);
  f.pad.hold = false;
  f.pad.release();
  EXPECT_TRUE(waitFor([&] { return f.server->waitingStates() == 0 && !f.pad.states.empty() &&
                                   f.pad.states.back().buttons == kSent; }));
  EXPECT_EQ(f.pad.states.size(), GamepadServer::kMaxWaitingStates + 1);
  EXPECT_EQ(f.pad.states.front().buttons, 1);  // the one that was under way
  for (std::size_t i = 1; i < f.pad.states.size(); ++i) EXPECT_LT(f.pad.states[i - 1].buttons, f.pad.states[i].buttons);
}

TEST(GamepadServer, ClosingEndsTheServerAndUnplugs) {
  Fixture f;
  f.open();
  f.serve();
  const auto port = f.server->boundPort();
  f.server->close();
  EXPECT_EQ(f.server->boundPort(), 0);
  EXPECT_TRUE(waitFor([&] { return !f.pad.plugged; }));
  QUdpSocket again;
  EXPECT_TRUE(again.bind(QHostAddress::LocalHost, port));
}

}  // namespace
}  // namespace kx::game_mode

namespace kx::game_mode {
namespace {

TEST(PadDriverInstaller, PutsTheUdevRuleInPlaceWithArgumentVectors) {
  kx::app::test::ScriptedRunner programs;
  LinuxGamepadDriver driver(programs, "/opt/kelmo xr");
  EXPECT_EQ(driver.installerPath(), "/opt/kelmo xr/virtual_gamepad_driver/70-kelmoxr-uinput.rules");

  // Without pkexec: the commands to run by hand, the path quoted for the shell.
  std::optional<app::Status> result;
  {
    testing::ProgramsOnPath none({});
    driver.launchInstaller().then([&](app::Status r) { result = r; });
  }
  ASSERT_TRUE(result && !*result);
  EXPECT_TRUE(result->error().text().contains(
      "sudo install -m 0644 '/opt/kelmo xr/virtual_gamepad_driver/70-kelmoxr-uinput.rules' "
      "/etc/udev/rules.d/70-kelmoxr-uinput.rules &&\nsudo udevadm trigger --action=add --sysname-match=uinput\n"));
  EXPECT_TRUE(programs.calls.empty());

  // pkexec is looked up in PATH and run by its full path.
  testing::ProgramsOnPath path({"pkexec"});
  result.reset();
  driver.launchInstaller().then([&](app::Status r) { result = r; });
  ASSERT_TRUE(result && *result);
  ASSERT_EQ(programs.calls.size(), 2u);
  EXPECT_EQ(programs.calls[0].program, path.path("pkexec"));
  EXPECT_EQ(programs.calls[0].arguments,
            (QStringList{"install", "-m", "0644", "/opt/kelmo xr/virtual_gamepad_driver/70-kelmoxr-uinput.rules",
                         "/etc/udev/rules.d/70-kelmoxr-uinput.rules"}));
  EXPECT_EQ(programs.calls[1].arguments,
            (QStringList{"udevadm", "trigger", "--action=add", "--sysname-match=uinput"}));

  // A dismissed password prompt: the install step fails, nothing more runs.
  programs.calls.clear();
  programs.answer = [](const kx::app::test::ScriptedRunner::Call&) -> app::Result<app::ProcessOutput> {
    return app::ProcessOutput{126, "", "Not authorized"};
  };
  result.reset();
  driver.launchInstaller().then([&](app::Status r) { result = r; });
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error().text(), "Installing the udev rule failed: Not authorized");
  EXPECT_EQ(programs.calls.size(), 1u);
}

TEST(PadDriverInstaller, TheRuleShipsBesideTheProgramAndTheScreenNamesUinput) {
  app();
  kx::app::test::ScriptedRunner programs;
  testing::ProgramsOnPath path({"pkexec"});
  LinuxGamepadDriver driver(programs, KX_APP_PROGRAM_DIR);

  // The rule beside the program is the one of the source tree.
  QFile shipped(driver.installerPath()), source(KX_UINPUT_RULE_SOURCE);
  ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << driver.installerPath().toStdString();
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  EXPECT_EQ(shipped.readAll(), source.readAll());

  // Without the native library the probe finds no access to /dev/uinput:
  // the screen says so and what to do.
  FakePad pad;
  FakeUi messages;
  GamepadServer server(pad, driver, messages, [] { return QList<QHostAddress>{}; });
  server.open();
  ASSERT_TRUE(waitFor([&] { return server.gate() != GamepadServer::Gate::loading; }));
  EXPECT_EQ(server.gate(), GamepadServer::Gate::installRequired);
  EXPECT_TRUE(server.subtitle().contains("/dev/uinput")) << server.subtitle().toStdString();
  const auto texts = driver.texts();
  EXPECT_TRUE(texts.missingBody.contains("/dev/uinput is not writable"));
  EXPECT_TRUE(texts.missingBody.contains(uinput_rule::manualCommand(driver.installerPath())));
  EXPECT_TRUE(texts.installButton.contains("/dev/uinput"));

  // The installer finds the rule and installs it.
  server.launchInstaller();
  ASSERT_TRUE(waitFor([&] { return !server.busy() && !server.probing(); }));
  EXPECT_TRUE(messages.texts("error").empty()) << messages.texts("error").front().toStdString();
  ASSERT_FALSE(programs.calls.empty());
  EXPECT_EQ(programs.calls[0].arguments.value(3), driver.installerPath());
}

TEST(ProgramRunner, RunsAChildAndCollectsItsOutput) {
  testing::app();
  kx::app::QtProcessRunner runner;
  std::optional<app::Result<app::ProcessOutput>> result;
  runner.run("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}).then([&](app::Result<app::ProcessOutput> r) {
    result = std::move(r);
  });
  ASSERT_TRUE(testing::waitFor([&] { return result.has_value(); }));
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->exitCode, 3);
  EXPECT_EQ((*result)->standardOutput, "out\n");
  EXPECT_EQ((*result)->standardError, "err\n");
  result.reset();
  runner.run("/nonexistent/program", {}).then([&](app::Result<app::ProcessOutput> r) { result = std::move(r); });
  ASSERT_TRUE(testing::waitFor([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
}

}  // namespace
}  // namespace kx::game_mode
