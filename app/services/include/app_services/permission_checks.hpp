#pragma once
// What the permission gate asks of the machine before the workspace can be
// used: may the application move the pointer and press keys (accessibility),
// may it capture the screen, is the virtual display driver installed; and
// whether the USB udev rules are in place, which the home screen offers to
// install (nothing waits for them: the virtual and remote devices need no
// USB access).
//
// Linux answers: accessibility is the native library's answer and, beyond
// it, a way to inject input: the X server's XTest extension or a writable
// /dev/uinput. Screen capture asks no permission on X11. The udev rules are
// installed when the application's rules file "70-kelmoxr-drivers.rules"
// is in the udev rules folder.
//
// Thread: the event loop's thread only.

#include <QString>

#include <functional>

#include "app_common/result.hpp"
#include "app_common/task.hpp"

namespace kx::app {

class BridgeService;

class PermissionChecks {
 public:
  virtual ~PermissionChecks() = default;
  virtual Task<Result<bool>> hasAccessibilityPermission() = 0;
  /// Asks for the permission where the system can grant it; answers whether
  /// it is granted now.
  virtual Task<Result<bool>> requestAccessibilityPermission() = 0;
  virtual Task<Result<bool>> haveScreenRecordingPermission() = 0;
  /// The virtual display driver (the native library's answer).
  virtual Task<Result<bool>> checkDriverInstalled() = 0;
  /// The USB udev rules file is in the udev rules folder.
  virtual bool usbRulesInstalled() = 0;
};

/// XTest on the X server of $DISPLAY, or a writable /dev/uinput.
bool canInjectInput();

class LinuxPermissionChecks final : public PermissionChecks {
 public:
  explicit LinuxPermissionChecks(BridgeService& bridge, QString udevRulesFolder = "/etc/udev/rules.d",
                                 std::function<bool()> inputInjection = canInjectInput);

  Task<Result<bool>> hasAccessibilityPermission() override;
  Task<Result<bool>> requestAccessibilityPermission() override;
  Task<Result<bool>> haveScreenRecordingPermission() override;
  Task<Result<bool>> checkDriverInstalled() override;
  bool usbRulesInstalled() override;

 private:
  BridgeService& bridge_;
  QString udevRulesFolder_;
  std::function<bool()> inputInjection_;
};

}  // namespace kx::app
