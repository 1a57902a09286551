#include "app_services/virtual_display_service.hpp"

#include <algorithm>
#include <cmath>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "app_services/bridge_service.hpp"
#include "app_services/zivivaz_service.hpp"

namespace kx::app {

using namespace std::chrono_literals;
namespace sm = bridge::server_message;

namespace {
constexpr const char* kVerifyFailed = "Failed to verify new display id, please toggle new added display";
constexpr const char* kRemoveFailed = "Failed to remove monitor, try again";
constexpr const char* kRemoveAllFailed = "Failed to remove all virtual displays, try again";
constexpr const char* kPointerCannotEnter =
    "The new display can be captured and shown, but the pointer cannot enter it: the X server has no free output "
    "for it";
}  // namespace

VirtualDisplayService::VirtualDisplayService(ZiVivazService& ziVivaz, BridgeService& bridge, Ui& ui,
                                             Navigation& navigation, Clock& clock)
    : ziVivaz_(ziVivaz), bridge_(bridge), ui_(ui), navigation_(navigation), clock_(clock) {}

void VirtualDisplayService::init() { display_ = bridge_.virtualDisplay; }

void VirtualDisplayService::startAddVirtualDisplayFlow() { navigation_.pushScreen("add-virtual-displays"); }

QString VirtualDisplayService::generateUniqueNameForVirtualDisplay(const QString& base) const {
  const auto& monitors = bridge_.availableMonitors.get();
  for (int n = 1;; ++n) {
    QString candidate = base + " " + QString::number(n);
    if (std::none_of(monitors.begin(), monitors.end(),
                     [&](const auto& m) { return toQ(m.friendlyName) == candidate; }))
      return candidate;
  }
}

VirtualDisplayConfig VirtualDisplayService::buildVirtualDisplayConfig(std::uint32_t width, std::uint32_t height) const {
  return VirtualDisplayConfig{width, height, 110, false, 60, toStd(generateUniqueNameForVirtualDisplay("Virtual Desktop"))};
}

VirtualDisplayConfig VirtualDisplayService::toVirtualDisplayConfig(const RenderingWindow& window, const QString& name) {
  std::uint32_t refresh = 60;
  if (const auto* d = std::get_if<bridge::rendering_window_type::Display>(&window.windowType)) {
    float r = d->refreshRate;
    // A whole number of hertz; a value that is none keeps the usual 60.
    if (std::isfinite(r) && r >= 0 && r < 100000) refresh = static_cast<std::uint32_t>(std::trunc(r));
  }
  return VirtualDisplayConfig{window.width, window.height, 110, false, refresh, toStd(name)};
}

Task<Result<std::optional<RenderingWindow>>> VirtualDisplayService::addVirtualDisplay(VirtualDisplayConfig config,
                                                                                      bool notifyZiVivaz,
                                                                                      bool showError) {
  logInfo("Adding Virtual Display...");
  auto reply = display_.addVirtualDisplay(config);
  auto added = co_await reply;
  if (!added) {
    // The call has no error text of its own, but the library says why the
    // desktop cannot hold the display; that is what the user needs to read.
    if (auto why = bridge::error_reply_text(reply.result()->error())) {
      logError(added.error());
      co_return fail(QString(kAddFailed) + ": " + QString::fromStdString(*why));
    }
    co_return tl::unexpected(added.error());
  }
  auto id = *added;
  logInfo("Create Display: " + (id ? QString::number(*id) : QString("null")));
  if (!id) co_return fail(kAddFailed);
  logInfo("Added " + QString::number(*id));
  auto found = co_await _waitForVirtualDisplay(*id);
  if (found) {
    if (notifyZiVivaz) {
      ServerMessage message = sm::Activate{*found};
      co_await ziVivaz_.sendMessageToZiVivaz(message);
    }
    co_await _reportPointerCannotEnter(*id, notifyZiVivaz, showError);
  } else {
    if (notifyZiVivaz) {
      ServerMessage message = sm::ShowPopup{kVerifyFailed};
      co_await ziVivaz_.sendMessageToZiVivaz(message);
    }
    if (showError) co_await ui_.presentWarning(kVerifyFailed);
  }
  co_return found;
}

Task<void> VirtualDisplayService::_reportPointerCannotEnter(std::uint32_t id, bool notifyZiVivaz, bool showError) {
  auto enterable = co_await display_.pointerCanEnter(id);
  if (!enterable) {
    logError(enterable.error());
    co_return;
  }
  if (*enterable) co_return;
  logInfo(QString("Display ") + QString::number(id) + ": " + kPointerCannotEnter);
  if (notifyZiVivaz) {
    ServerMessage message = sm::ShowPopup{kPointerCannotEnter};
    co_await ziVivaz_.sendMessageToZiVivaz(message);
  }
  if (showError) (void)ui_.presentWarning(kPointerCannotEnter);
}

Task<std::optional<RenderingWindow>> VirtualDisplayService::_waitForVirtualDisplay(std::uint32_t id) {
  for (int check = 0; check < 5; ++check) {
    logInfo("Checking if display available");
    auto monitors = co_await bridge::getRenderingWindows();
    if (!monitors) {
      logError(monitors.error());
    } else {
      auto it = std::find_if(monitors->begin(), monitors->end(), [&](const auto& w) { return w.id == id; });
      if (it != monitors->end()) co_return *it;
    }
    co_await clock_.delay(1s);
  }
  co_return std::nullopt;
}

Task<void> VirtualDisplayService::removeVirtualDisplayByMonitor(RenderingWindow window) {
  logInfo("Removing Monitor");
  auto indicator = ui_.showProgressIndicator();
  {
    ServerMessage message = sm::Deactivate{window};
    co_await ziVivaz_.sendMessageToZiVivaz(message);
  }
  co_await clock_.delay(1s);
  auto removed = co_await _removeVirtualDisplay(window.id);
  if (removed) {
    logInfo("Monitor " + QString::number(window.id) + " Removed");
  } else {
    logInfo("Error removing monitor: " + removed.error().text());
    {
      ServerMessage message = sm::ShowPopup{kRemoveFailed};
      co_await ziVivaz_.sendMessageToZiVivaz(message);
    }
    (void)ui_.presentError(kRemoveFailed);
  }
  if (indicator) (*indicator)->close();
}

Task<Status> VirtualDisplayService::_removeVirtualDisplay(std::uint32_t id) {
  KX_CO_TRY(auto done, co_await display_.removeVirtualDisplay(id));
  (void)done;
  logInfo("Remove Display: " + QString::number(id));
  co_return Status{};
}

Task<void> VirtualDisplayService::removeAll() {
  auto remembered = bridge_.availableMonitors.get();
  auto removed = co_await _removeAllVirtualDisplays();
  if (!removed) {
    logInfo("Failed to remove all virtual displays: " + removed.error().text());
    {
      ServerMessage message = sm::ShowPopup{kRemoveAllFailed};
      co_await ziVivaz_.sendMessageToZiVivaz(message);
    }
    (void)ui_.presentError(kRemoveAllFailed);
  }
  co_await bridge_.removeAllPickedTargets();
  co_await clock_.delay(2s);
  if (auto refreshed = co_await bridge_.refreshAvailableMonitors(); !refreshed) logError(refreshed.error());
  const auto& now = bridge_.availableMonitors.get();
  for (const auto& m : remembered) {
    if (std::any_of(now.begin(), now.end(), [&](const auto& n) { return n.id == m.id; })) continue;
    logInfo("Removed display: " + QString::number(m.id));
    {
      ServerMessage message = sm::Deactivate{m};
      co_await ziVivaz_.sendMessageToZiVivaz(message);
    }
  }
}

Task<Status> VirtualDisplayService::_removeAllVirtualDisplays() {
  KX_CO_TRY(auto done, co_await display_.removeAllVirtualDisplays());
  (void)done;
  co_return Status{};
}

Task<Result<std::set<std::uint32_t>>> VirtualDisplayService::getVirtualDisplayIds() {
  KX_CO_TRY(auto ids, co_await display_.getVirtualDisplayIds());
  co_return std::set<std::uint32_t>(ids.begin(), ids.end());
}

}  // namespace kx::app
