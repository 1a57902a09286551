// The renderer process: command line, GPU back end, start, output, exit,
// stop and messages.

#include <QDir>
#include <QFileInfo>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "app_services/bridge_service.hpp"
#include "app_services/virtual_display_service.hpp"
#include "app_services/zivivaz_service.hpp"
#include "common_qor/json/json.hpp"

namespace kx::app {

using namespace std::chrono_literals;

QString serverCommandWord(ArServerType type) {
  switch (type) {
    case ArServerType::mouse: return "mouse";
    case ArServerType::udp: return "udp";
    case ArServerType::websocket: return "web-socket";
  }
  return {};
}

ZiVivazService::ZiVivazService(Deps deps) : d_(deps) {}

ZiVivazService::~ZiVivazService() {
  *alive_ = false;
  messages_.cancel();
}

void ZiVivazService::attach(BridgeService& bridge, VirtualDisplayService& virtualDisplays) {
  bridge_ = &bridge;
  virtualDisplays_ = &virtualDisplays;
}

std::optional<qint64> ZiVivazService::currentRendererPid() const {
  if (!current_) return std::nullopt;
  return current_->pid();
}

bool ZiVivazService::_ensureExecutable(const QString& path) { return QFileInfo::exists(path); }

// --- command line --------------------------------------------------------------------

Task<Result<QStringList>> ZiVivazService::_getZiVivazCommand(std::optional<ArDeviceType> deviceType,
                                                            std::optional<QString> cliArgsJson,
                                                            std::optional<ArServerType> server,
                                                            std::shared_ptr<const ArServerArgs> serverArgs,
                                                            bool useNative3Dof) {
  std::optional<ImuFilterType> filter;
  if (!useNative3Dof) filter = co_await d_.storage.getImuFilterType();
  bool useVulkan = co_await _getResolvedUseVulkan();
  bool enable6dof = useNative3Dof ? false : d_.storage.use6dof();

  bridge::GlassesConfig glasses;
  glasses.zembra = bridge::ZembraConfig{enable6dof, false, toStd(d_.files.glassesSdkLibraryPath()), enableStatReport};
  glasses.enableCameraCallback = false;

  QStringList args;
  if (cliArgsJson) args << "--json" << *cliArgsJson;
  args << "--connect-ui";
  args << "--zivivaz-assets" << d_.files.rendererAssetsFolder();
  if (deviceType) {
    KX_CO_TRY(auto text, co_await bridge::arDeviceTypeToJsonString(*deviceType));
    args << "--ar-device-type" << toQ(text);
  }
  if (filter && !useNative3Dof) {
    KX_CO_TRY(auto text, co_await bridge::imuFilterTypeToJsonString(*filter));
    args << "--imu-filter" << toQ(text);
  }
  {
    KX_CO_TRY(auto text, co_await bridge::glassesConfigToJsonString(glasses));
    args << "--glasses-config" << toQ(text);
  }
  args << "--use-vulkan" << boolText(useVulkan);
  args << "--dxcompiler" << toQ(enum_name(d_.storage.dx12CompilerPreference()));
  args << "--gpu-preference" << (d_.storage.useLowPowerGpu() ? "low" : "high");
  if (d_.storage.usePassthroughMode()) args << "--passthrough-mode";
  if (d_.storage.useHandTracking()) args << "--hand-tracking";
  if (server) {
    args << serverCommandWord(*server);
    if (serverArgs) args << serverArgs->getArgs();
  }
  co_return args;
}

// --- GPU back end ------------------------------------------------------------------------

Task<bool> ZiVivazService::_getResolvedUseVulkan() {
  switch (d_.storage.gpuBackendPreference()) {
    case GpuBackendPreference::Vulkan: co_return true;
    case GpuBackendPreference::Dx12: co_return false;
    case GpuBackendPreference::Auto: break;
  }
  auto supported = co_await _getSupportedGpuBackends();
  logDebug("Supported GPU Backends: " + (supported ? textOf(*supported) : QString("null")));
  if (!supported || supported->dx12) co_return false;
  co_return supported->vulkan;
}

Task<std::optional<SupportedGpuBackends>> ZiVivazService::_getSupportedGpuBackends() {
  if (auto stored = d_.storage.supportedGpuBackends()) co_return stored;
  logInfo("Checking gpu backend");
  auto report = co_await _checkGpuBackend();
  if (!report) {
    logError("Failed to check gpu backend");
    co_return std::nullopt;
  }
  const auto* vulkan = report->find("vulkan_adapters");
  const auto* dx12 = report->find("dx12_adapters");
  auto vulkanCount = vulkan ? vulkan->as_f64() : std::nullopt;
  auto dx12Count = dx12 ? dx12->as_f64() : std::nullopt;
  if (!vulkanCount || !dx12Count) {
    // A report without both counts tells nothing; the next start probes again.
    logError("Failed to check gpu backend: the report has no adapter counts");
    co_return std::nullopt;
  }
  if (*vulkanCount == 0 && *dx12Count == 0) {
    logError("No gpu backend found");
    co_return std::nullopt;
  }
  SupportedGpuBackends found{*vulkanCount > 0, *dx12Count > 0};
  d_.storage.setSupportedGpuBackends(found);
  co_return found;
}

Task<std::optional<json::Value>> ZiVivazService::_checkGpuBackend() {
  const QStringList probe{"--check-gpu"};
  auto out = co_await d_.runner.run(d_.files.ziVivazBinary(), probe);
  if (!out) {
    logError("Failed to check gpu backend: " + out.error().text());
    co_return std::nullopt;
  }
  if (out->exitCode != 0) co_return std::nullopt;
  if (!out->standardError.isEmpty()) {
    logError("Failed to check gpu backend: " + QString::fromLatin1(out->standardError));
    co_return std::nullopt;
  }
  if (out->standardOutput.isEmpty()) {
    logError("Failed to check gpu backend: stdout is empty");
    co_return std::nullopt;
  }
  auto v = json::from_str<json::Value>(out->standardOutput.trimmed().toStdString());
  if (!v) {
    logError("Failed to check gpu backend: " + toQ(v.error().to_string()));
    co_return std::nullopt;
  }
  if (!v->is_object()) {
    logError("Failed to check gpu backend: not a JSON object: " + QString::fromLatin1(out->standardOutput));
    co_return std::nullopt;
  }
  co_return std::move(*v);
}

// --- start ---------------------------------------------------------------------------------

Task<Status> ZiVivazService::_startZiVivazProcess(std::optional<ArDeviceType> deviceType,
                                                  std::optional<QString> cliArgsJson,
                                                  std::optional<ArServerType> server,
                                                  std::shared_ptr<const ArServerArgs> serverArgs,
                                                  bool useNative3Dof) {
  QString binary = d_.files.ziVivazBinary();
  if (!_ensureExecutable(binary)) {
    (void)d_.ui.presentError("File does not exist: " + binary);
    isStarting.set(false);
    co_return Status{};
  }
  KX_CO_TRY(auto args, co_await _getZiVivazCommand(deviceType, cliArgsJson, server, serverArgs, useNative3Dof));
  logDebug("Starting ZiVivaz with " + listText(args));
  KX_CO_TRY(auto process, co_await d_.runner.start(binary, args, QDir::currentPath()));
  _handleZiVivazProcess(std::move(process));
  co_return Status{};
}

void ZiVivazService::_handleZiVivazProcess(std::shared_ptr<ChildProcess> process) {
  qint64 pid = process->pid();
  d_.storage.setRendererProcessId(pid);
  current_ = process;
  live_.push_back(process);
  logInfo("ZiVivazProcess id: " + QString::number(pid));
  // The renderer writes UTF-8 text, a record per line: one log record each.
  auto out = std::make_shared<OutputLines>();
  auto err = std::make_shared<OutputLines>();
  auto logOut = [](const QString& line) { logInfo("Stdout " + line); };
  auto logErr = [](const QString& line) { logDebug("StdErr: " + line); };
  QObject::connect(process.get(), &ChildProcess::standardOutput, &context_, [out, logOut](const QByteArray& chunk) {
    for (const auto& line : out->add(chunk)) logOut(line);
  });
  QObject::connect(process.get(), &ChildProcess::standardError, &context_,
                   [this, err, logErr](const QByteArray& chunk) {
                     for (const auto& line : err->add(chunk)) logErr(line);
                     // The crash report comes in one piece.
                     QString text = QString::fromUtf8(chunk);
                     if (text.contains("panicked")) d_.ui.presentErrorDialog(text);
                   });
  QObject::connect(process.get(), &ChildProcess::exited, &context_,
                   [this, pid, out, err, logOut, logErr](int exitCode) {
                     if (auto rest = out->finish()) logOut(*rest);
                     if (auto rest = err->finish()) logErr(*rest);
                     onRendererExit(pid, exitCode);
                   });
}

void ZiVivazService::onRendererExit(qint64 pid, int exitCode) {
  auto it = std::find_if(live_.begin(), live_.end(), [&](const auto& p) { return p->pid() == pid; });
  if (it != live_.end()) {
    // Released from the event loop: the process object is still emitting.
    auto finished = *it;
    live_.erase(it);
    QMetaObject::invokeMethod(&context_, [finished] {}, Qt::QueuedConnection);
  }
  if (current_ && current_->pid() == pid) {
    logInfo("ZiVivazExitCode: " + QString::number(exitCode));
    current_.reset();
    d_.storage.setRendererProcessId(std::nullopt);
    isConnected.set(false);
    isStarting.set(false);
    isCalibrating.set(false);
    rendererExits_.add(exitCode);
    return;
  }
  logInfo("Ignoring ZiVivazExitCode from stale process " + QString::number(pid) + " (current " +
          (current_ ? QString::number(current_->pid()) : QString("null")) + ")");
}

// --- stop ----------------------------------------------------------------------------------

Task<void> ZiVivazService::stopZiVivazProcessIfRunning(bool resetUi) {
  if (resetUi) {
    isConnected.set(false);
    isStarting.set(false);
    isCalibrating.set(false);
  }
  auto stored = d_.storage.rendererProcessId();
  auto currentPid = currentRendererPid();
  if (stored && stored != currentPid) {
    logInfo("Killing stale ZiVivaz process: " + QString::number(*stored));
    d_.storage.setRendererProcessId(std::nullopt);
    if (d_.killer.runsExecutable(*stored, d_.files.ziVivazBinary())) {
      if (auto killed = d_.killer.kill(*stored); !killed) {
        logError("Error stopping ZiVivaz process: " + killed.error().text());
        co_return;
      }
    }
    auto alive = alive_;
    co_await d_.clock.delay(100ms);
    if (!*alive) co_return;
  }
  if (current_) {
    current_->kill();
    current_.reset();
  }
  d_.storage.setRendererProcessId(std::nullopt);
}

// --- messages ----------------------------------------------------------------------------------

Task<void> ZiVivazService::sendMessageToZiVivaz(ServerMessage message) {
  if (!socket_) {
    logError("SendServerMessageError: the renderer link is not set up");
    co_return;
  }
  auto sent = co_await socket_->sendEvent(message);
  if (sent) co_return;
  // Without a renderer a message has nowhere to go: expected, not an error.
  if (isConnected.get()) logError("SendServerMessageError: " + sent.error().text());
  else logInfo("SendServerMessageError: " + sent.error().text());
}

// --- pose server ---------------------------------------------------------------------------------

Task<void> ZiVivazService::startArServer(AppFeatures feature, ArDevice device, ArServerType server,
                                         std::shared_ptr<const ArServerArgs> args) {
  d_.analytics.logAppFeature(feature, device);
  isStarting.set(true);
  auto started = co_await arServerSteps(std::move(device), server, std::move(args));
  if (!started) {
    (void)d_.ui.presentError("ZiVivazError: " + started.error().text());
    isStarting.set(false);
  }
}

Task<Status> ZiVivazService::arServerSteps(ArDevice device, ArServerType server,
                                           std::shared_ptr<const ArServerArgs> args) {
  co_await stopZiVivazProcessIfRunning(false);
  co_return co_await _startZiVivazProcess(device.deviceType, std::nullopt, server, std::move(args), false);
}

}  // namespace kx::app
