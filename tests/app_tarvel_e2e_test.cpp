// End to end: the control application starts the real renderer from the
// program folder as a pose server with a remote pose source, the renderer
// connects to the native library's socket service, answers a message, and
// is stopped again; nothing is left running.

#include <signal.h>

#include <QFile>

#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "tarvel_net_client.hpp"

namespace kx::app {
namespace {

using namespace test;

TEST(ControlApplicationWithRenderer, StartsTheRendererAndSeesItConnect) {
  Harness h;
  h.paths.executable = KX_APP_PROGRAM_DIR;
  ASSERT_TRUE(QFile::exists(QString(KX_APP_PROGRAM_DIR) + "/binaries/tarvel"));
  ASSERT_TRUE(h.start());
  auto& services = *h.services;

  auto remote = h.await(services.bridge.loadRemoteDevice(
      "127.0.0.1:" + QString::number(tarvel::test::bound_port(tarvel::test::udp_socket().fd()))));
  ASSERT_TRUE(remote && *remote);
  services.bridge.selectedDevice.set(**remote);

  LogTail log;
  auto receiver = tarvel::test::udp_socket();
  auto output = std::make_shared<NetworkProtocolConfig>("127.0.0.1", tarvel::test::bound_port(receiver.fd()));
  ASSERT_TRUE(h.await(services.ziVivaz.startArServer(AppFeatures::opentrack, **remote, ArServerType::udp, output)));
  ASSERT_TRUE(services.ziVivaz.currentRendererPid()) << h.ui.texts("error").join("; ").toStdString();
  qint64 pid = *services.ziVivaz.currentRendererPid();
  EXPECT_TRUE(services.ziVivaz.isStarting.get());

  ASSERT_TRUE(waitFor([&] { return services.ziVivaz.isConnected.get(); }, std::chrono::seconds(60)))
      << log.lines().join("\n").toStdString();
  EXPECT_FALSE(services.ziVivaz.isStarting.get());
  // The GPU probe of the real renderer ran once and was kept.
  EXPECT_TRUE(services.storage.supportedGpuBackends());

  // The link works both ways.
  auto ping = services.ziVivaz.sendMessageToZiVivaz(bridge::server_message::Ping{});
  ASSERT_TRUE(waitFor([&] { return log.contains("ArSocket: ClientMessage: ClientMessage.pong()"); }))
      << log.lines().join("\n").toStdString();
  EXPECT_FALSE(log.contains("SendServerMessageError"));

  auto stop = services.ziVivaz.stopZiVivazProcessIfRunning(true);
  ASSERT_TRUE(h.settle([&] { return stop.done() && services.ziVivaz.liveRendererCount() == 0; }));
  ASSERT_TRUE(waitFor([&] { return log.contains("Ignoring ZiVivazExitCode from stale process " + QString::number(pid)); }));
  EXPECT_FALSE(services.ziVivaz.isConnected.get());
  EXPECT_FALSE(services.storage.rendererProcessId());
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);  // gone, and reaped
  h.shutDown();
}

}  // namespace
}  // namespace kx::app
