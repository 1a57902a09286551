// A test build of the control application for the host's end-to-end tests:
// the control application whole, as the host program loads it, plus one
// step a user would take on a screen: once the renderer link listens, the
// real renderer is started as a UDP pose server for a remote pose source,
// the call the game-mode screen makes for its pose-server handlers.
//
//   KX_TEST_POSE_SOURCE  the remote pose source, "host:port";
//   KX_TEST_POSE_PORT    where the poses go, on 127.0.0.1.
//
// The step comes in through the linker, not through the application: the
// library is linked with --wrap for AppShell::start, so the application's
// own entry point runs unchanged and hands its shell to the wrapper below.
// Failures are written to the application's log as "Test pose server: ".

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "app_common/logger.hpp"
#include "app_services/app_services.hpp"
#include "app_services/setting_types.hpp"
#include "app_start/app_shell.hpp"
#include "common_qor/socket_name.hpp"

namespace {

using namespace kx::app;

Task<void> startPoseServer(AppServices& services) {
  const QString source = qEnvironmentVariable("KX_TEST_POSE_SOURCE");
  const int port = qEnvironmentVariableIntValue("KX_TEST_POSE_PORT");
  auto remote = co_await services.bridge.loadRemoteDevice(source);
  if (!remote) {
    logError("Test pose server: " + remote.error().text());
    co_return;
  }
  // A renderer that connects while no glasses are chosen is stopped again.
  services.bridge.selectedDevice.set(*remote);
  co_await services.ziVivaz.startArServer(AppFeatures::opentrack, *remote, ArServerType::udp,
                                          std::make_shared<NetworkProtocolConfig>("127.0.0.1", port));
}

/// Starts the pose server once, as soon as the renderer link's socket
/// exists (the renderer connects once, at its start).
void startWhenTheLinkListens(AppServices& services) {
  auto socket = kx::common_qor::socket_name();
  if (!socket) {
    logError("Test pose server: " + QString::fromStdString(socket.error()));
    return;
  }
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, timer, [timer, &services, path = QString::fromStdString(*socket)] {
    if (!QFileInfo::exists(path)) return;
    timer->stop();
    timer->deleteLater();
    startPoseServer(services).then([] {});
  });
  timer->start(50);
}

}  // namespace

// The linker's names for AppShell::start: the application's entry point
// calls the wrapper, which calls the real one.
extern "C" void __real__ZN2kx3app8AppShell5startEv(AppShell* shell);

extern "C" void __wrap__ZN2kx3app8AppShell5startEv(AppShell* shell) {
  __real__ZN2kx3app8AppShell5startEv(shell);
  startWhenTheLinkListens(shell->services());
}
