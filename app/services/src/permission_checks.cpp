#include "app_services/permission_checks.hpp"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>

#include "app_common/logger.hpp"
#include "app_services/bridge_service.hpp"
#include "app_services/file_service.hpp"
#include "platform/input_sim.hpp"

namespace kx::app {

bool canInjectInput() {
  if (auto xtest = platform::XTestInputSim::create()) return true;
  return ::access("/dev/uinput", W_OK) == 0;
}

LinuxPermissionChecks::LinuxPermissionChecks(BridgeService& bridge, QString udevRulesFolder,
                                             std::function<bool()> inputInjection)
    : bridge_(bridge), udevRulesFolder_(std::move(udevRulesFolder)), inputInjection_(std::move(inputInjection)) {}

Task<Result<bool>> LinuxPermissionChecks::hasAccessibilityPermission() {
  KX_CO_TRY(bool granted, co_await bridge::hasAccessibilityPermission());
  if (granted && !inputInjection_()) {
    logInfo("Input control is not available: neither XTest nor /dev/uinput can be used");
    co_return false;
  }
  co_return granted;
}

Task<Result<bool>> LinuxPermissionChecks::requestAccessibilityPermission() {
  KX_CO_TRY(bool granted, co_await bridge::requestAccessibilityPermission());
  co_return granted && inputInjection_();
}

Task<Result<bool>> LinuxPermissionChecks::haveScreenRecordingPermission() { co_return true; }

Task<Result<bool>> LinuxPermissionChecks::checkDriverInstalled() {
  co_return co_await bridge_.virtualDisplay.checkDriverInstalled();
}

bool LinuxPermissionChecks::usbRulesInstalled() {
  return QFileInfo(QDir(udevRulesFolder_).filePath(LinuxRuleManager::kRulesFileName)).isFile();
}

}  // namespace kx::app
