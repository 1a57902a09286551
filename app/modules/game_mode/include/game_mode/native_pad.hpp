#pragma once
// The virtual pad and its driver as the native services library serves them
// on Linux: the pad is `VigemService` through the bridge (a uinput device),
// the "driver" is write access to /dev/uinput, and its installer puts the
// udev rule that grants it in place through pkexec.
//
// Thread: the thread of the bridge's executor (the UI thread).

#include "bridge/native_lib.hpp"
#include "game_mode/connection_state.hpp"
#include "game_mode/gamepad_server.hpp"
#include "app_common/process.hpp"

namespace kx::game_mode {

/// A bridge error as the user reads it: the library's own text when it has one.
QString bridgeErrorText(const kx::bridge::BridgeError& error);

/// `VigemService` of the native services library.
class BridgeVirtualPad final : public VirtualPad {
 public:
  explicit BridgeVirtualPad(kx::bridge::VigemService service) : service_(std::move(service)) {}
  app::Task<app::Status> connectXbox360() override;
  app::Task<app::Status> disconnect() override;
  app::Task<app::Result<bool>> isConnected() override;
  app::Task<app::Status> updateGamepad(kx::bridge::VigemXboxGamepadState state) override;

 private:
  kx::bridge::VigemService service_;
};

/// `ImuConfigPersistent` of the native services library.
class BridgeImuConfigStore final : public ImuConfigStore {
 public:
  explicit BridgeImuConfigStore(kx::bridge::ImuConfigPersistent store) : store_(std::move(store)) {}
  app::Task<app::Result<kx::bridge::ImuConfig>> getConfigValue() override;
  app::Task<app::Status> saveConfigValue(kx::bridge::ImuConfig config) override;
  app::Task<app::Status> revertToDefaultConfig() override;

 private:
  kx::bridge::ImuConfigPersistent store_;
};

/// The uinput rule: where it ships, where it goes, and how it is put there.
namespace uinput_rule {
/// The rule file beside the application: <program folder>/virtual_gamepad_driver/<kFileName>.
inline const QString kFileName = QStringLiteral("70-kelmoxr-uinput.rules");
inline const QString kInstalledPath = QStringLiteral("/etc/udev/rules.d/70-kelmoxr-uinput.rules");
/// What to run by hand when no graphical privilege tool exists.
QString manualCommand(const QString& rulesFile);
}  // namespace uinput_rule

/// The pad's driver on Linux.
class LinuxGamepadDriver final : public GamepadDriver {
 public:
  /// `programFolder`: the folder of the running program.
  LinuxGamepadDriver(app::ProcessRunner& runner, QString programFolder)
      : runner_(runner), programFolder_(std::move(programFolder)) {}
  /// The texts name /dev/uinput and the rule that opens it.
  GamepadDriverTexts texts() const override;
  /// Asks the native services library (`getDriverVersion`).
  app::Task<app::Result<std::optional<QString>>> driverVersion(QString path) override;
  QString installerPath() const override;
  /// Copies the rule into /etc/udev/rules.d and applies it to /dev/uinput,
  /// each step one pkexec run with an argument vector. Without pkexec the
  /// error text holds the commands to run by hand.
  app::Task<app::Status> launchInstaller() override;

 private:
  app::ProcessRunner& runner_;
  QString programFolder_;
};

}  // namespace kx::game_mode
