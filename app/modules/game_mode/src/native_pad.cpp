#include "game_mode/native_pad.hpp"

#include <QDir>

#include "app_common/logger.hpp"

namespace kx::game_mode {
namespace {

Result<void> toVoid(const kx::bridge::BridgeResult<kx::bridge::Unit>& r) {
  if (!r) return tl::unexpected(bridgeErrorText(r.error()));
  return {};
}

/// Quotes a text for a POSIX shell (shown to the user, never run by us).
QString shellQuote(const QString& s) {
  QString out = s;
  out.replace(QLatin1String("'"), QLatin1String("'\\''"));
  return QLatin1Char('\'') + out + QLatin1Char('\'');
}

const QStringList kTriggerArgs{QStringLiteral("udevadm"), QStringLiteral("trigger"), QStringLiteral("--action=add"),
                               QStringLiteral("--sysname-match=uinput")};

}  // namespace

QString bridgeErrorText(const kx::bridge::BridgeError& error) {
  if (error.kind == kx::bridge::BridgeErrorKind::NativeLibError) return QString::fromStdString(error.message);
  return QString::fromStdString(kx::bridge::to_string(error));
}

void BridgeVirtualPad::connectXbox360(Done<void> done) {
  service_.connectXbox360().then([done](const auto& r) { done(toVoid(r)); });
}
void BridgeVirtualPad::disconnect(Done<void> done) {
  service_.disconnect().then([done](const auto& r) { done(toVoid(r)); });
}
void BridgeVirtualPad::isConnected(Done<bool> done) {
  service_.isConnected().then([done](const kx::bridge::BridgeResult<bool>& r) {
    if (!r) return done(tl::unexpected(bridgeErrorText(r.error())));
    done(*r);
  });
}
void BridgeVirtualPad::updateGamepad(const kx::bridge::VigemXboxGamepadState& state, Done<void> done) {
  service_.updateGamepad(state).then([done](const auto& r) { done(toVoid(r)); });
}

void BridgeImuConfigStore::getConfigValue(Done<kx::bridge::ImuConfig> done) {
  store_.getConfigValue().then([done](const kx::bridge::BridgeResult<kx::bridge::ImuConfig>& r) {
    if (!r) return done(tl::unexpected(bridgeErrorText(r.error())));
    done(*r);
  });
}
void BridgeImuConfigStore::saveConfigValue(const kx::bridge::ImuConfig& config, Done<void> done) {
  store_.saveConfigValue(config).then([done](const auto& r) { done(toVoid(r)); });
}
void BridgeImuConfigStore::revertToDefaultConfig(Done<void> done) {
  store_.revertToDefaultConfig().then([done](const auto& r) { done(toVoid(r)); });
}

QString uinput_rule::manualCommand(const QString& rulesFile) {
  return QStringLiteral("sudo install -m 0644 ") + shellQuote(rulesFile) + QLatin1Char(' ') + kInstalledPath +
         QStringLiteral(" &&\nsudo udevadm trigger --action=add --sysname-match=uinput\n");
}

GamepadDriverTexts LinuxGamepadDriver::texts() const {
  GamepadDriverTexts t;
  t.missingSubtitle = QStringLiteral("Allow access to /dev/uinput to use a virtual Xbox 360 controller.");
  t.missingBody = QStringLiteral(
                      "/dev/uinput is not writable, so the app cannot create a virtual controller. "
                      "\"Allow access to /dev/uinput\" installs a udev rule that lets you use it (you are asked "
                      "for your password), then click \"Check again\". Or run these commands in a terminal:\n") +
                  uinput_rule::manualCommand(installerPath());
  t.installButton = QStringLiteral("Allow access to /dev/uinput");
  t.driverName = QStringLiteral("Virtual controller access (/dev/uinput)");
  t.installerMissing = QStringLiteral("The udev rule for /dev/uinput was not found next to the app (") +
                       installerPath() +
                       QStringLiteral("). Reinstall Kelmo XR, or give your user write access to /dev/uinput.");
  return t;
}

void LinuxGamepadDriver::driverVersion(const QString& path, Done<std::optional<QString>> done) {
  kx::bridge::getDriverVersion(path.toStdString())
      .then([done](const kx::bridge::BridgeResult<std::optional<std::string>>& r) {
        if (!r) return done(tl::unexpected(bridgeErrorText(r.error())));
        if (!*r) return done(std::optional<QString>());
        done(std::optional<QString>(QString::fromStdString(**r)));
      });
}

QString LinuxGamepadDriver::installerPath() const {
  return QDir(programFolder_).filePath(QStringLiteral("virtual_gamepad_driver/") + uinput_rule::kFileName);
}

void LinuxGamepadDriver::launchInstaller(Done<void> done) {
  const QString rules = installerPath();
  const QString pkexec = runner_.find(QStringLiteral("pkexec"));
  if (pkexec.isEmpty()) {
    done(tl::unexpected(QStringLiteral("No graphical privilege tool (pkexec) was found. Run these commands:\n") +
                        uinput_rule::manualCommand(rules)));
    return;
  }
  const QStringList install{QStringLiteral("install"), QStringLiteral("-m"), QStringLiteral("0644"), rules,
                            uinput_rule::kInstalledPath};
  ProgramRunner& runner = runner_;
  runner.run(pkexec, install, [&runner, pkexec, done](const Result<ProgramResult>& r) {
    if (!r) return done(tl::unexpected(r.error()));
    kx::app::logDebug(QStringLiteral("Result %1, Err: %2").arg(r->standardOutput, r->standardError));
    if (r->exitCode != 0)
      return done(tl::unexpected(QStringLiteral("Installing the udev rule failed: ") + r->standardError.trimmed()));
    runner.run(pkexec, kTriggerArgs, [done](const Result<ProgramResult>& t) {
      if (!t) return done(tl::unexpected(t.error()));
      if (t->exitCode != 0)
        return done(tl::unexpected(QStringLiteral("Applying the udev rule failed: ") + t->standardError.trimmed()));
      done({});
    });
  });
}

}  // namespace kx::game_mode
