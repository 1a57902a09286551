#include "app_services/deep_link_service.hpp"

#include <QUrl>

#include <chrono>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "app_services/bridge_service.hpp"
#include "app_services/zivivaz_service.hpp"

namespace kx::app {

using namespace std::chrono_literals;

namespace {
bool isVirtual(const ArDevice& d) { return std::holds_alternative<bridge::ar_device_type::Virtual>(d.deviceType); }
}  // namespace

void DeepLinkService::init() {
  const QString initial = plugin_.initialLink();
  if (!initial.isEmpty()) {
    logDebug("Initial deep link: " + initial);
    scheduleAfterNextFrame(initial);
  }
  auto alive = alive_;
  plugin_.setLinkListener([this, alive](const QString& link) {
    if (*alive) scheduleAfterNextFrame(link);
  });
  _registerWindowsUrlSchemeIfRequired();
}

void DeepLinkService::scheduleAfterNextFrame(const QString& link) {
  auto alive = alive_;
  navigation_.afterNextFrame([this, alive, link] {
    if (*alive) (void)_handleDeepLink(link);
  });
}

void DeepLinkService::_registerWindowsUrlSchemeIfRequired() {
  plugin_.registerUrlScheme([](Status done) {
    if (done) logDebug("Windows URL scheme registered");
    else logDebug("Error registering Windows URL scheme: " + done.error().text());
  });
  logDebug("Windows URL scheme registered: kelmoxr");
}

Task<void> DeepLinkService::_handleDeepLink(QString link) {
  logInfo("AppDeepLink: " + link);
  // The words are looked for in the link's host only: a path or query that
  // happens to hold one starts nothing.
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare(kScheme, Qt::CaseInsensitive) != 0) co_return;
  const QString host = url.host().toLower();
  if (host.contains("steamvr")) co_await _startSteamVR();
  else if (host.contains("webxr")) co_await _startWebXR();
}

bool DeepLinkService::isArServerAlreadyActive() {
  if (!ziVivaz_) return false;
  const bool active = ziVivaz_->isConnected.get() || ziVivaz_->isStarting.get() || ziVivaz_->liveRendererCount() > 0;
  if (active) (void)ui_.presentError("Already connected, please stop this first");
  return active;
}

Task<std::optional<bridge::ArDevice>> DeepLinkService::_getSelectedDevice() {
  using Out = std::optional<bridge::ArDevice>;
  if (!bridge_) co_return Out{};
  auto alive = alive_;
  Out device = bridge_->selectedDevice.get();
  if (device && isVirtual(*device)) device.reset();
  for (int attempt = 0; !device && attempt < kDeviceAttempts; ++attempt) {
    for (const auto& d : bridge_->arDevices.get()) {
      if (isVirtual(d)) continue;
      device = d;
      break;
    }
    if (device) {
      bridge_->selectedDevice.set(device);
      break;
    }
    logDebug("Waiting for device to be available: " + QString::number(attempt));
    auto refreshed = co_await bridge_->refreshArDevices();
    if (!*alive) co_return Out{};
    if (!refreshed) logError(refreshed.error());
    co_await clock_.delay(1s);
    if (!*alive) co_return Out{};
  }
  if (!device) {
    (void)ui_.presentError("No device connected, please connect a device");
    co_return Out{};
  }
  logDebug("Selected device: " + textOf(*device));
  co_return device;
}

Task<void> DeepLinkService::startService(QString word, QString logLine) {
  logDebug(logLine);
  if (isArServerAlreadyActive()) co_return;
  auto alive = alive_;
  auto device = co_await _getSelectedDevice();
  if (!*alive || !device) co_return;
  if (!navigation_.hasNavigator()) {
    logError("No context found");
    co_return;
  }
  if (auto gone = navigation_.goNamed("game-mode", {{"auto_start_service", word}}, *device); !gone) logError(gone.error());
}

}  // namespace kx::app
