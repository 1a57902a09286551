#include "app_services/bridge_service.hpp"

#include <algorithm>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "app_services/file_service.hpp"
#include "app_services/virtual_display_service.hpp"
#include "app_services/zivivaz_service.hpp"

namespace kx::app {

bool isDisplay(const RenderingWindow& w) {
  return std::holds_alternative<bridge::rendering_window_type::Display>(w.windowType);
}

std::vector<RenderingWindow> mergeMonitors(const std::vector<RenderingWindow>& known,
                                           const std::vector<RenderingWindow>& reported) {
  std::vector<RenderingWindow> out;
  out.reserve(reported.size());
  for (auto w : reported) {
    auto it = std::find_if(known.begin(), known.end(), [&](const auto& k) { return k.id == w.id; });
    if (it != known.end()) w.properties = it->properties;
    out.push_back(std::move(w));
  }
  return out;
}

RenderingWindow renderingWindowFromTarget(const bridge::Target& target) {
  RenderingWindow w;
  w.id = target.id;
  w.name = target.name;
  w.friendlyName = target.name;
  w.x = target.position ? static_cast<std::int32_t>(target.position->first) : 0;
  w.y = target.position ? static_cast<std::int32_t>(target.position->second) : 0;
  w.width = target.size ? target.size->first : 3840;
  w.height = target.size ? target.size->second : 2160;
  w.scaleFactor = 1.0;
  w.windowType = bridge::rendering_window_type::PickedTarget{target.isWindow};
  w.properties = {true, bridge::Resolution::r1080P, bridge::Fps::f60};
  return w;
}

BridgeService::BridgeService(StorageService& storage, ZiVivazService& ziVivaz, Ui& ui, Navigation& navigation,
                             ScreenWatcher& screens)
    : storage_(storage), ziVivaz_(ziVivaz), ui_(ui), navigation_(navigation), screens_(screens) {
  auto recompute = [this] { recomputeRenderingWindows(); };
  QObject::connect(&availableMonitors, &ObservableBase::changed, &context_, recompute);
  QObject::connect(&selectedMonitor, &ObservableBase::changed, &context_, recompute);
  QObject::connect(&pickedTargets, &ObservableBase::changed, &context_, recompute);
}

BridgeService::~BridgeService() {
  *alive_ = false;
  devicesStream_.cancel();
}

void BridgeService::recomputeRenderingWindows() {
  std::vector<RenderingWindow> out;
  if (Capabilities::canAddVirtualDisplays) {
    auto glasses = selectedMonitor.get();
    for (const auto& m : availableMonitors.get())
      if (!glasses || m.id != glasses->id) out.push_back(m);
    if (Capabilities::supportsPickedTargets)
      for (const auto& t : pickedTargets.get()) out.push_back(t);
  }
  ziVivazRenderingWindows.set(std::move(out));
}

Task<Status> BridgeService::init() {
  QObject::connect(&screens_, &ScreenWatcher::screenEvent, &context_, [this](const QString& type) {
    logInfo("Screen Event: " + type);
    refreshAvailableMonitors().then([](Status s) {
      if (!s) logError(s.error());
    });
  });
  screens_.start();

  KX_CO_TRY(glassesService, co_await bridge::GlassesService::newInstance());
  KX_CO_TRY(virtualDisplay, co_await bridge::VirtualDisplay::newInstance());
  KX_CO_TRY(captureTargetService, co_await bridge::CaptureTargetService::newInstance());
  KX_CO_TRY(imuConfigPersistent, co_await bridge::ImuConfigPersistent::newInstance());
  KX_CO_TRY(vigemService, co_await bridge::VigemService::newInstance());

  devicesStream_ = glassesService.setListener();
  auto alive = alive_;
  devicesStream_.listen({[this, alive](const std::vector<ArDevice>& devices) {
                           if (*alive) _glassesUsbListener(devices);
                         },
                         [](const bridge::BridgeError& e) { logError(toQ(bridge::to_string(e))); }, nullptr});

  KX_CO_TRY(auto names, co_await bridge::getKnownMonitorNames());
  knownMonitorNames.clear();
  for (const auto& n : names) knownMonitorNames.push_back(toQ(n));

  refreshArDevices().then([](Result<std::vector<ArDevice>> r) {
    if (!r) logError(r.error());
  });
  refreshAvailableMonitors().then([](Status s) {
    if (!s) logError(s.error());
  });

  QObject::connect(&availableMonitors, &ObservableBase::changed, &context_, [this] { checkSelectedMonitor(); });
  QObject::connect(&selectedMonitor, &ObservableBase::changed, &context_, [this] { checkSelectedMonitor(); });
  checkSelectedMonitor();
  QObject::connect(&selectedDevice, &ObservableBase::changed, &context_, [this] { checkRendererStop(); });
  QObject::connect(&selectedMonitor, &ObservableBase::changed, &context_, [this] { checkRendererStop(); });
  QObject::connect(&ziVivaz_.isConnected, &ObservableBase::changed, &context_, [this] { checkRendererStop(); });
  checkRendererStop();
  co_return Status{};
}

void BridgeService::checkSelectedMonitor() {
  auto selected = selectedMonitor.get();
  if (!selected) return;
  const auto& list = availableMonitors.get();
  if (std::none_of(list.begin(), list.end(), [&](const auto& m) { return m.id == selected->id; })) {
    logInfo("Selected monitor is not in the list, resetting");
    selectedMonitor.set(std::nullopt);
  }
}

void BridgeService::checkRendererStop() {
  if (!ziVivaz_.isConnected.get() || selectedDevice.get()) return;
  logInfo("Stopping ZiVivaz: SelectedMonitor: " + boolText(selectedMonitor.get().has_value()) +
          ", SelectedDevice: " + boolText(selectedDevice.get().has_value()));
  (void)ziVivaz_.stopZiVivazProcessIfRunning();
}

void BridgeService::_glassesUsbListener(const std::vector<ArDevice>& devices) {
  arDevices.set(devices);
  auto selected = selectedDevice.get();
  if (selected && std::none_of(devices.begin(), devices.end(), [&](const auto& d) { return d.id == selected->id; })) {
    logInfo("Selected device is not in the list, resetting");
    selectedDevice.set(std::nullopt);
  }
}

Task<Status> BridgeService::refreshAvailableMonitors() {
  auto alive = alive_;
  KX_CO_TRY(auto reported, co_await bridge::getRenderingWindows());
  if (!*alive) co_return Status{};
  QStringList entries;
  for (const auto& w : reported)
    entries.push_back(QString::number(w.id) + ": " + toQ(w.name) + " - " + toQ(w.friendlyName));
  logDebug("Refreshed Available Monitors: " + entries.join(", "));
  availableMonitors.set(mergeMonitors(availableMonitors.get(), reported));
  co_return Status{};
}

Task<Result<std::vector<ArDevice>>> BridgeService::refreshArDevices() {
  auto alive = alive_;
  KX_CO_TRY(auto devices, co_await glassesService.getConnectedDevices());
  if (*alive) arDevices.set(devices);
  co_return devices;
}

Task<Result<ArDevice>> BridgeService::loadVirtualGlasses() {
  KX_CO_TRY(auto device, co_await bridge::virtualDevice());
  auto list = arDevices.get();
  if (std::none_of(list.begin(), list.end(), [&](const auto& d) { return d.id == device.id; })) {
    list.push_back(device);
    arDevices.set(std::move(list));
  }
  co_return device;
}

Task<Result<ArDevice>> BridgeService::loadRemoteDevice(QString address) {
  const std::string name = "Remote Device";
  KX_CO_TRY(auto device, co_await bridge::remoteDevice(toStd(address), name));
  auto list = arDevices.get();
  if (std::none_of(list.begin(), list.end(), [&](const auto& d) { return d.id == device.id; })) {
    list.push_back(device);
    arDevices.set(std::move(list));
  }
  co_return device;
}

Task<Result<std::vector<UsbDevice>>> BridgeService::listUsbDevices() {
  co_return co_await glassesService.listUsbDevices();
}

std::optional<RenderingWindow> BridgeService::loadSelectedDisplayForGlasses(const ArDevice& device) {
  const auto& monitors = availableMonitors.get();
  if (auto stored = storage_.getSelectedDisplayId(device.productId)) {
    auto it = std::find_if(monitors.begin(), monitors.end(),
                           [&](const auto& m) { return static_cast<qint64>(m.id) == *stored; });
    if (it != monitors.end()) {
      auto found = *it;
      selectedMonitor.set(found);
      return found;
    }
  }
  for (const auto& m : monitors) {
    QString friendly = toQ(m.friendlyName).toLower();
    for (const auto& known : knownMonitorNames) {
      if (!known.isEmpty() && friendly.contains(known.toLower())) {
        logDebug("Auto identified monitor: " + toQ(m.friendlyName));
        auto found = m;
        selectedMonitor.set(found);
        return found;
      }
    }
  }
  selectedMonitor.set(std::nullopt);
  return std::nullopt;
}

void BridgeService::setSelectedDisplayForGlasses(const ArDevice& device, std::optional<RenderingWindow> window) {
  storage_.setSelectedDisplayId(device.productId, window ? std::optional<qint64>(window->id) : std::nullopt);
  selectedMonitor.set(std::move(window));
}

Task<Result<std::optional<std::pair<RenderingWindow, int>>>> BridgeService::getDisplayIndexForGlasses(ArDevice device) {
  using Out = std::optional<std::pair<RenderingWindow, int>>;
  auto display = loadSelectedDisplayForGlasses(device);
  if (!display) co_return Out{};
  KX_CO_TRY(auto monitors, co_await bridge::getRenderingWindows());
  for (std::size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i].id == display->id) co_return Out{std::pair{monitors[i], static_cast<int>(i) + 1}};
  co_return Out{};
}

void BridgeService::disconnectDevice(const ArDevice& device) {
  logInfo("Disconnecting Device " + toQ(device.name));
  navigation_.goHome(false);
  auto alive = alive_;
  navigation_.afterNextFrame([this, alive] {
    if (!*alive) return;
    selectedDevice.set(std::nullopt);
    selectedMonitor.set(std::nullopt);
  });
}

Task<Status> BridgeService::pickTarget() {
  KX_CO_TRY(auto target, co_await captureTargetService.showTargetPicker());
  if (!target) co_return Status{};
  RenderingWindow w = renderingWindowFromTarget(*target);
  auto list = pickedTargets.get();
  list.push_back(w);
  pickedTargets.set(std::move(list));
  {
    ServerMessage message = bridge::server_message::Activate{w};
    co_await ziVivaz_.sendMessageToZiVivaz(message);
  }
  co_return Status{};
}

Task<void> BridgeService::removeRenderingWindow(RenderingWindow window) {
  if (isDisplay(window)) {
    if (virtualDisplays_) co_await virtualDisplays_->removeVirtualDisplayByMonitor(window);
  } else {
    auto disposed = co_await captureTargetService.disposeTarget(window.id);
    if (!disposed) logError(disposed.error());
    auto list = pickedTargets.get();
    std::erase_if(list, [&](const auto& t) { return t.id == window.id; });
    pickedTargets.set(std::move(list));
  }
  {
    ServerMessage message = bridge::server_message::Deactivate{window};
    co_await ziVivaz_.sendMessageToZiVivaz(message);
  }
}

Task<void> BridgeService::removeAllPickedTargets() {
  auto targets = pickedTargets.get();
  for (const auto& t : targets) co_await removeRenderingWindow(t);
}

int BridgeService::getRenderingWindowIndex(const RenderingWindow& window) const {
  const auto& list = isDisplay(window) ? availableMonitors.get() : pickedTargets.get();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].id == window.id) return static_cast<int>(i);
  return -1;
}

void BridgeService::updateRenderingWindow(const RenderingWindow& window) {
  int index = getRenderingWindowIndex(window);
  if (index < 0) {
    logError("Rendering window not found");
    return;
  }
  auto& target = isDisplay(window) ? availableMonitors : pickedTargets;
  auto list = target.get();
  list[static_cast<std::size_t>(index)] = window;
  target.set(std::move(list));
  logInfo("Updated rendering window: " + QString::number(window.id));
}

Task<Status> BridgeService::runCommandAsAdmin() {
  const std::string program = "installer.bat", folder = "virtual_display_driver";
  auto done = co_await bridge::runAsAdmin(program, std::nullopt, folder);
  if (!done) {
    logError(done.error().text());
    co_return fail("Failed to install drivers");
  }
  co_return Status{};
}

}  // namespace kx::app
