// The gamepad server driving the native services library's virtual pad
// through the real bridge: datagrams on loopback reach the library's pad
// (a recording one in place of uinput) as the states they carry.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QUdpSocket>

#include "bridge/native_lib.hpp"
#include "fakes.hpp"
#include "game_mode/native_pad.hpp"

namespace kx::game_mode {
namespace {

using namespace testing;

/// Runs bridge replies on the Qt event loop, as the application does.
class QtExecutor final : public kx::bridge::Executor {
 public:
  void post(std::function<void()> task) override {
    QMetaObject::invokeMethod(&app(), std::move(task), Qt::QueuedConnection);
  }
};

template <class T>
T await(kx::bridge::Async<T> async) {
  std::optional<kx::bridge::BridgeResult<T>> result;
  async.then([&](const auto& r) { result = r; });
  EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
  EXPECT_TRUE(result && *result) << (result && !*result ? kx::bridge::to_string(result->error()) : "no reply");
  return **result;
}

struct Recording {
  void* handle = dlopen(KX_RECORDING_NATIVE, RTLD_NOW | RTLD_LOCAL);
  int (*connects)() = reinterpret_cast<int (*)()>(dlsym(handle, "recording_native_connects"));
  int (*disconnects)() = reinterpret_cast<int (*)()>(dlsym(handle, "recording_native_disconnects"));
  int (*states)(std::int32_t*, int) = reinterpret_cast<int (*)(std::int32_t*, int)>(dlsym(handle, "recording_native_states"));
  std::vector<std::array<std::int32_t, 7>> recorded() {
    std::vector<std::array<std::int32_t, 7>> out(64);
    int n = states(out[0].data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(std::min(n, 64)));
    return out;
  }
};

TEST(NativePad, DatagramsDriveTheLibrarysPad) {
  app();
  // Lives to the end of the process, as the library does; made before it so
  // that the library (and its threads) goes first at exit.
  static QtExecutor executor;
  (void)await(kx::bridge::NativeLib::instance().init_from_path(KX_RECORDING_NATIVE, executor));
  Recording recording;
  ASSERT_TRUE(recording.handle && recording.connects && recording.states);

  BridgeVirtualPad pad(await(kx::bridge::VigemService::newInstance()));
  kx::app::QtProcessRunner runner;
  LinuxGamepadDriver driver(runner, QString::fromStdString(kx::bridge::NativeLib::program_folder()));
  FakeUi messages;
  GamepadServer server(pad, driver, messages, [] { return QList<QHostAddress>{}; });

  // The library answers the driver question with the bus it has.
  server.open();
  ASSERT_TRUE(waitFor([&] { return server.gate() == GamepadServer::Gate::ready; }));
  EXPECT_EQ(server.driverVersion(), QString("uinput"));

  // A free port can be taken by another program before the bind: try another.
  for (int attempt = 0; attempt < 5 && !server.serving(); ++attempt) {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    server.portText = QString::number(probe.localPort());
    probe.close();
    server.start();
    ASSERT_TRUE(waitFor([&] { return !server.busy(); }));
  }
  ASSERT_TRUE(server.serving()) << (messages.texts("error").empty() ? "" : messages.texts("error").back().toStdString());
  EXPECT_EQ(recording.connects(), 1);

  QUdpSocket phone;
  const unsigned char press[] = {0x01, 0x00, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00};
  const unsigned char shortOne[] = {0x00, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const unsigned char release[] = {0x00, 0x10, 0x00, 0x40, 0x10, 0x00, 0xF0, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0xAA, 0xBB};
  phone.writeDatagram(reinterpret_cast<const char*>(press), sizeof press, QHostAddress::LocalHost, server.boundPort());
  phone.writeDatagram(reinterpret_cast<const char*>(shortOne), sizeof shortOne, QHostAddress::LocalHost,
                      server.boundPort());
  phone.writeDatagram(reinterpret_cast<const char*>(release), sizeof release, QHostAddress::LocalHost,
                      server.boundPort());
  ASSERT_TRUE(waitFor([&] { return recording.recorded().size() >= 2; }));
  auto states = recording.recorded();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0], (std::array<std::int32_t, 7>{1, 255, 0, -32768, 32767, 0, 0}));
  EXPECT_EQ(states[1], (std::array<std::int32_t, 7>{0x1000, 0, 0x40, 16, -16, 256, -1}));

  server.stop();
  EXPECT_TRUE(waitFor([&] { return recording.disconnects() == 1; }));
}

}  // namespace
}  // namespace kx::game_mode
