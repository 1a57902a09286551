#include "app_start/app_startup.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

#include "app_common/logger.hpp"

namespace kx::app {

namespace {

/// How long closing waits for the renderer it stopped to end.
constexpr std::chrono::milliseconds kRendererEndLimit{5000};

/// Completes with true once no renderer process of the application is
/// left: each has ended and been reaped, and its process object released,
/// all of which happens on this event loop; with false after `limit`.
Task<bool> rendererProcessesEnded(const ZiVivazService& ziVivaz, std::chrono::milliseconds limit) {
  Completer<bool> done;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto* timer = new QTimer();
  QObject::connect(timer, &QTimer::timeout, [timer, done, &ziVivaz, deadline]() mutable {
    const bool ended = ziVivaz.liveRendererCount() == 0;
    if (!ended && std::chrono::steady_clock::now() < deadline) return;
    timer->stop();
    timer->deleteLater();
    // Posted, so that it comes after the release of the last process
    // object, which the service posts when it sees the process end.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done, ended]() mutable { done.complete(ended); }, Qt::QueuedConnection);
  });
  timer->start(10);
  co_return co_await external(done.task());
}

}  // namespace

Task<Status> AppStartup::initialize() {
  // 1: nothing works without the native services library.
  KX_CO_CHECK(co_await steps_.loadNativeLibrary());
  // 2, 3: the toolkit's binding and the pointer lock need no preparation
  // here; 4: the window manager is the host's, ready as soon as we run.
  // 5: hotkeys a crashed earlier run may have left with the desktop.
  services_.host.hotkeys.unregisterAll();
  // 6: the log first, then the common services.
  std::optional<QString> logFolder = co_await steps_.logPath();
  steps_.initLogger(logFolder);
  KX_CO_CHECK(services_.initCommonServices());
  // 7
  if (steps_.initWebView) steps_.initWebView();
  // 8 to 18
  KX_CO_CHECK(co_await services_.initialize());
  // 19
  co_await window_.waitUntilReadyToShow();
  window_.setTitle(kWindowTitle);
  window_.show();
  co_return Status{};
}

MainAppState::MainAppState(AppServices& services, StartWindow& window) : services_(services), window_(window) {
  auto alive = alive_;
  window_.setCloseListener([this, alive] {
    if (*alive) (void)onWindowClose();
  });
  window_.setPreventClose(true);
}

MainAppState::~MainAppState() {
  *alive_ = false;
  window_.setCloseListener(nullptr);
}

Task<void> MainAppState::onWindowClose() {
  if (!window_.isPreventClose()) co_return;
  auto alive = alive_;
  (void)services_.ziVivaz.stopZiVivazProcessIfRunning();
  co_await _cleanupVirtualDisplays();
  if (!*alive) co_return;
  // Destroying the window ends the event loop, and with it the program: the
  // renderer stopped above must have ended by then, or it would be left
  // unreaped, and its process object released after the event loop.
  if (!co_await rendererProcessesEnded(services_.ziVivaz, kRendererEndLimit))
    logError("The renderer has not ended yet; closing without waiting for it");
  if (!*alive) co_return;
  window_.destroy();
}

Task<void> MainAppState::_cleanupVirtualDisplays() { co_await services_.cleanUpOnClose(); }

}  // namespace kx::app
