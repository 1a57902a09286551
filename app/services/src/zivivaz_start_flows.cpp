// The workspace start flows: a fixed grid of equal desktops, a free setup
// and a saved setup, down to the renderer start.

#include <QFileInfo>

#include <algorithm>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "app_services/bridge_service.hpp"
#include "app_services/virtual_display_service.hpp"
#include "app_services/zivivaz_service.hpp"

namespace kx::app {

using namespace std::chrono_literals;

std::vector<RenderingWindow> ZiVivazService::getAvailableVirtualDisplaysOfSameSize(std::uint32_t width,
                                                                                   std::uint32_t height) const {
  std::vector<RenderingWindow> out;
  if (!bridge_) return out;
  for (const auto& w : bridge_->ziVivazRenderingWindows.get())
    if (w.width == width && w.height == height) out.push_back(w);
  return out;
}

void ZiVivazService::markEnabled(std::vector<RenderingWindow>& chosen) {
  for (auto& c : chosen) c.properties.enabled = true;
  auto list = bridge_->availableMonitors.get();
  for (auto& m : list) {
    bool on = std::any_of(chosen.begin(), chosen.end(), [&](const auto& c) { return c.id == m.id; });
    m.properties.enabled = on;
  }
  bridge_->availableMonitors.set(std::move(list));
}

// --- fixed grid -------------------------------------------------------------------------

Task<void> ZiVivazService::startFixedSetupZiVivaz(DisplayFixedSetupType layout,
                                                  std::pair<std::uint32_t, std::uint32_t> resolution,
                                                  bool useNative3Dof) {
  auto done = co_await fixedSetupSteps(layout, resolution, useNative3Dof);
  if (!done) {
    logError("Error starting fixed setup ZiVivaz, try again or try different display resolution \n" +
             done.error().text());
    (void)d_.ui.presentError(done.error().text());
  }
}

Task<Status> ZiVivazService::fixedSetupSteps(DisplayFixedSetupType layout,
                                             std::pair<std::uint32_t, std::uint32_t> resolution, bool useNative3Dof) {
  auto size = layout == DisplayFixedSetupType::ultrawide219 ? std::pair<std::uint32_t, std::uint32_t>{2560, 1080}
                                                             : resolution;
  auto [rows, columns] = rowsAndColumns(layout);
  KX_CO_TRY(auto displays, co_await _createRequiredDisplays(size.first, size.second, rows * columns));
  if (!displays) co_return Status{};
  FreeSetupOptions options;
  options.fixedRowColumn = std::pair{rows, columns};
  options.monitors = std::move(*displays);
  options.useNative3Dof = useNative3Dof;
  co_await startFreeSetupZiVivaz(AppFeatures::ziVivazBasic, std::move(options));
  co_return Status{};
}

Task<Result<std::optional<std::vector<RenderingWindow>>>> ZiVivazService::_createRequiredDisplays(std::uint32_t width,
                                                                                                  std::uint32_t height,
                                                                                                  int count) {
  using Out = std::optional<std::vector<RenderingWindow>>;
  auto existing = getAvailableVirtualDisplaysOfSameSize(width, height);
  int missing = count - static_cast<int>(existing.size());
  logDebug("Available displays: " + QString::number(existing.size()) + " Required displays: " +
           QString::number(missing));
  if (missing > 0) {
    KX_CO_TRY(auto indicator, d_.ui.showProgressIndicator());
    for (int i = 0; i < missing; ++i) {
      auto added = co_await _addDisplayWithRetry(virtualDisplays_->buildVirtualDisplayConfig(width, height), false);
      if (!added) {
        indicator->close();
        (void)d_.ui.presentError("Failed to add display: " + added.error().text());
        co_return Out{};
      }
      co_await d_.clock.delay(500ms);
    }
    indicator->close();
  }
  auto found = getAvailableVirtualDisplaysOfSameSize(width, height);
  if (static_cast<int>(found.size()) < count)
    co_return fail("Failed to add required displays " + QString::number(count) + ", found " +
                   QString::number(found.size()));
  found.resize(static_cast<std::size_t>(count));
  markEnabled(found);
  co_return Out{std::move(found)};
}

// --- saved setup -------------------------------------------------------------------------

Task<void> ZiVivazService::startWithDisplayCount(std::pair<QString, std::vector<RenderingWindow>> setup) {
  auto windows = co_await _createRequiredDisplaysFromRenderingWindows(std::move(setup.second));
  if (!windows) {
    // The progress indicator could not be shown.
    (void)d_.ui.presentError(windows.error().text());
    co_return;
  }
  if (!*windows) co_return;
  FreeSetupOptions options;
  options.monitors = std::move(**windows);
  options.ziVivazDisplaySetup = setup.first;
  co_await startFreeSetupZiVivaz(AppFeatures::ziVivazAdvanced, std::move(options));
}

Task<Result<std::optional<std::vector<RenderingWindow>>>> ZiVivazService::_createRequiredDisplaysFromRenderingWindows(
    std::vector<RenderingWindow> wanted) {
  using Out = std::optional<std::vector<RenderingWindow>>;
  std::vector<RenderingWindow> candidates;
  auto glasses = bridge_->selectedMonitor.get();
  for (const auto& m : bridge_->availableMonitors.get())
    if (isDisplay(m) && (!glasses || glasses->id != m.id)) candidates.push_back(m);

  KX_CO_TRY(auto indicator, d_.ui.showProgressIndicator());
  std::vector<RenderingWindow> result;
  for (const auto& w : wanted) {
    auto match = std::find_if(candidates.begin(), candidates.end(),
                              [&](const auto& c) { return c.width == w.width && c.height == w.height; });
    if (match != candidates.end()) {
      result.push_back(*match);
      candidates.erase(match);
      continue;
    }
    logDebug("Adding display for " + QString::number(w.width) + "x" + QString::number(w.height));
    auto added = co_await _addDisplayWithRetry(virtualDisplays_->buildVirtualDisplayConfig(w.width, w.height), true);
    if (!added) {
      indicator->close();
      (void)d_.ui.presentError("Failed to add display: " + added.error().text());
      co_return Out{};
    }
    result.push_back(**added);
    co_await d_.clock.delay(500ms);
  }
  indicator->close();
  markEnabled(result);
  co_return Out{std::move(result)};
}

Task<Result<std::optional<RenderingWindow>>> ZiVivazService::_addDisplayWithRetry(VirtualDisplayConfig config,
                                                                                  bool mustReturnRenderingWindow) {
  // Why the last attempt failed, when the driver said so.
  std::optional<AppError> reason;
  for (int attempt = 0; attempt < 4; ++attempt) {
    logDebug("Adding display: " + toQ(config.name) + ", attempt: " + QString::number(attempt));
    auto added = co_await virtualDisplays_->addVirtualDisplay(config, false, false);
    if (!added) {  // a failed attempt is dropped; the next one follows
      reason = added.error();
      continue;
    }
    reason.reset();
    logDebug("Added display: " + (*added ? QString::number((*added)->id) : QString("null")));
    if (*added || !mustReturnRenderingWindow) co_return *added;
  }
  // The callers say "Failed to add display: " themselves; what follows is
  // the reason in the driver's words (the desktop cannot hold the display),
  // else that no attempt added one.
  if (!reason || reason->text() == VirtualDisplayService::kAddFailed)
    co_return fail("no display was added after 4 attempts");
  const QString prefix = QString(VirtualDisplayService::kAddFailed) + ": ";
  QString why = reason->text();
  if (why.startsWith(prefix)) why.remove(0, prefix.size());
  co_return fail(why);
}

// --- free setup --------------------------------------------------------------------------

Task<void> ZiVivazService::startFreeSetupZiVivaz(AppFeatures feature, FreeSetupOptions options) {
  auto done = co_await startFreeSetupSteps(feature, std::move(options));
  if (!done) {
    logError("Error starting ZiVivaz: " + done.error().text());
    (void)d_.ui.presentError(done.error().text());
  }
}

Task<Status> ZiVivazService::startFreeSetupSteps(AppFeatures feature, FreeSetupOptions options) {
  auto glasses = bridge_->selectedMonitor.get();
  auto device = bridge_->selectedDevice.get();
  if (!glasses || bridge_->ziVivazRenderingWindows.get().empty()) co_return fail("Please add a desktop first");
  if (!device) co_return fail("Please connect an AR device");
  std::vector<RenderingWindow> monitors;
  if (options.monitors) {
    monitors = *options.monitors;
  } else {
    const auto& windows = bridge_->ziVivazRenderingWindows.get();
    bool anyEnabled = std::any_of(windows.begin(), windows.end(), [](const auto& w) { return w.properties.enabled; });
    if (!anyEnabled) {
      logInfo("Enabling all monitors");
      auto list = bridge_->availableMonitors.get();
      for (auto& m : list)
        if (m.id != glasses->id) m.properties.enabled = true;
      bridge_->availableMonitors.set(std::move(list));
    }
    monitors = bridge_->ziVivazRenderingWindows.get();
  }
  _refreshImmersiveAssets();
  CliArgs args;
  args.monitor = *glasses;
  args.arDevice = device->deviceType;
  if (options.fixedRowColumn) args.fixedRowColumn = std::pair<std::int32_t, std::int32_t>(*options.fixedRowColumn);
  args.initialRenderingMonitors = std::move(monitors);
  if (options.ziVivazDisplaySetup) args.ziVivazDisplaySetup = toStd(*options.ziVivazDisplaySetup);
  args.immersiveAssets = immersiveAssets.get();
  args.useNative3Dof = options.useNative3Dof;
  co_await startZiVivazCore(feature, *device, std::move(args));
  co_return Status{};
}

// --- core start --------------------------------------------------------------------------

Task<void> ZiVivazService::startZiVivazCore(AppFeatures feature, ArDevice device, CliArgs args) {
  d_.analytics.logAppFeature(feature, device);
  isStarting.set(true);
  auto done = co_await coreSteps(std::move(feature), std::move(device), std::move(args));
  if (!done) {
    (void)d_.ui.presentError("ZiVivazError: " + done.error().text());
    isStarting.set(false);
  }
}

Task<Status> ZiVivazService::coreSteps(AppFeatures, ArDevice device, CliArgs args) {
  KX_CO_TRY(auto json, co_await bridge::stringifyCliArgs(args));
  if (!json) {
    logError("Failed to stringify cli args");
    isStarting.set(false);
    co_return Status{};
  }
  co_await stopZiVivazProcessIfRunning(false);
  if (d_.storage.usePassthroughMode() || d_.storage.useHandTracking()) {
    if (!co_await requestCameraPermissionForPassthroughMode()) {
      (void)d_.ui.presentError(
          "Camera permission is required for passthrough / hand tracking. Please grant it in System Settings → "
          "Privacy & Security → Camera.");
      d_.storage.setUsePassthroughMode(false);
      d_.storage.setUseHandTracking(false);
    }
  }
  std::optional<ArDeviceType> type;
  if (!args.useNative3Dof) type = device.deviceType;
  co_return co_await _startZiVivazProcess(type, toQ(*json), std::nullopt, nullptr, args.useNative3Dof);
}

Task<bool> ZiVivazService::requestCameraPermissionForPassthroughMode() {
  auto status = co_await d_.camera.status();
  if (!status) {
    logError("Failed to request camera permission: " + status.error().text());
    co_return false;
  }
  logDebug("Camera permission status: " + permissionStatusText(*status));
  if (*status == PermissionStatus::granted) co_return true;
  auto after = co_await d_.camera.request();
  if (!after) {
    logError("Failed to request camera permission: " + after.error().text());
    co_return false;
  }
  logDebug("Camera permission status after request: " + permissionStatusText(*after));
  if (*after == PermissionStatus::granted) co_return true;
  (void)d_.ui.presentError(
      "Camera permission is required for passthrough mode. Enable KelmoXR under System Settings → Privacy & "
      "Security → Camera.");
  co_return false;
}

// --- immersive assets ----------------------------------------------------------------------

void ZiVivazService::_refreshImmersiveAssets() {
  std::vector<ImmersiveAsset> kept;
  for (auto& a : d_.storage.immersiveAssets())
    if (QFileInfo(toQ(a.path)).isFile()) kept.push_back(std::move(a));
  if (auto s = d_.storage.setImmersiveAssets(kept); !s) logError(s.error());
  immersiveAssets.set(std::move(kept));
}

}  // namespace kx::app
