// The link to the renderer: the native library's socket service and the
// renderer's messages.

#include <cmath>
#include <limits>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "app_services/bridge_service.hpp"
#include "app_services/virtual_display_service.hpp"
#include "app_services/window_placement.hpp"
#include "app_services/zivivaz_service.hpp"

namespace kx::app {

using namespace std::chrono_literals;
namespace cm = bridge::client_message;

Task<Status> ZiVivazService::init() {
  KX_CO_TRY(auto socket, co_await bridge::SocketService::newInstance());
  socket_ = std::move(socket);
  messages_ = socket_->clientMessages();
  auto alive = alive_;
  messages_.listen({[this, alive](const ClientMessage& m) {
                      if (*alive) _handleClientMessage(m);
                    },
                    [](const bridge::BridgeError& e) { logError("ArSocket: Error: " + toQ(bridge::to_string(e))); },
                    [] { logInfo("ArSocket: Done"); }});
  (void)_startIpcServer();
  _refreshImmersiveAssets();
  logDebug("Setting immersive assets: " + textOf(immersiveAssets.get()));
  QObject::connect(&immersiveAssets, &ObservableBase::changed, &context_, [this] {
    logDebug("Setting immersive assets: " + textOf(immersiveAssets.get()));
    if (auto s = d_.storage.setImmersiveAssets(immersiveAssets.get()); !s) logError(s.error());
  });
  co_return Status{};
}

Task<void> ZiVivazService::_startIpcServer() {
  auto alive = alive_;
  co_await d_.clock.delay(1s);
  if (!*alive || !socket_) co_return;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto started = co_await socket_->startServer();
    if (!*alive) co_return;
    if (started) {
      logInfo("ArSocket: Server started");
      co_return;
    }
    logError("ArSocket: Error: " + started.error().text());
  }
  d_.ui.presentErrorDialog(QString("Failed to start socket, please restart the app"));
}

namespace {

/// A size the renderer asks for, truncated to whole pixels; what does not
/// fit (not a number, below zero, too large) is held to the nearest bound,
/// and the display service refuses a size no display can have.
std::uint32_t pixelSize(float v) {
  if (!(v > 0)) return 0;
  const double t = std::trunc(static_cast<double>(v));
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  return t >= static_cast<double>(kMax) ? kMax : static_cast<std::uint32_t>(t);
}

void logFailure(Result<std::optional<RenderingWindow>> added) {
  if (!added) logError(added.error());
}

}  // namespace

void ZiVivazService::syncGlassesSettingsFromZiVivaz() {
  if (!isConnected.get()) return;
  ServerMessage message = bridge::server_message::SyncGlassesSettings{};
  (void)sendMessageToZiVivaz(message);
}

void ZiVivazService::_handleClientMessage(const ClientMessage& message) {
  if (std::holds_alternative<cm::Connected>(message)) {
    isStarting.set(false);
    isConnected.set(true);
    return;
  }
  if (std::holds_alternative<cm::Disconnected>(message)) {
    isConnected.set(false);
    isStarting.set(false);
    glassesSettings.set(std::nullopt);
    return;
  }
  logInfo("ArSocket: ClientMessage: " + textOf(message));
  if (const auto* s = std::get_if<cm::GlassesSettingsChanged>(&message)) {
    glassesSettings.set(s->field0);
  } else if (const auto* e = std::get_if<cm::GlassesFusionEvent>(&message)) {
    fusionEvents_.add(e->field0);
    if (const auto* r = std::get_if<bridge::fusion_event::ZembraStatReport>(&e->field0)) {
      logDebug("Zembra report stat: " + boolText(r->field0));
      if (r->field0) enableStatReport = false;
    }
  } else if (std::holds_alternative<cm::BringAppToCurrentDisplay>(message)) {
    logDebug("Moving app to current display");
    if (screens_ && window_) moveWindowToCurrentCursorPosition(*screens_, *window_);
  } else if (std::holds_alternative<cm::CalibrationStarted>(message)) {
    isCalibrating.set(true);
  } else if (std::holds_alternative<cm::CalibrationComplete>(message)) {
    isCalibrating.set(false);
    (void)d_.ui.presentSuccess("Calibration completed");
  } else if (const auto* a = std::get_if<cm::AddDisplay>(&message)) {
    if (virtualDisplays_)
      virtualDisplays_
          ->addVirtualDisplay(virtualDisplays_->buildVirtualDisplayConfig(pixelSize(a->field0), pixelSize(a->field1)))
          .then(logFailure);
  } else if (const auto* c = std::get_if<cm::CopyDisplay>(&message)) {
    if (virtualDisplays_) {
      QString name = virtualDisplays_->generateUniqueNameForVirtualDisplay(toQ(c->field0.friendlyName));
      virtualDisplays_->addVirtualDisplay(VirtualDisplayService::toVirtualDisplayConfig(c->field0, name)).then(logFailure);
    }
  } else if (const auto* r = std::get_if<cm::RemoveDisplay>(&message)) {
    if (virtualDisplays_) (void)virtualDisplays_->removeVirtualDisplayByMonitor(r->field0);
  } else if (std::holds_alternative<cm::RemoveAllDisplays>(message)) {
    if (virtualDisplays_) (void)virtualDisplays_->removeAll();
  }
}

}  // namespace kx::app
