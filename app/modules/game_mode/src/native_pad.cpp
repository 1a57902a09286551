#include "game_mode/native_pad.hpp"

#include <QDir>
#include <QStandardPaths>

#include "app_common/logger.hpp"

namespace kx::game_mode {
namespace {

/// A bridge call's result, its error in the words bridgeErrorText gives it.
template <class T>
app::Task<app::Result<T>> awaitCall(kx::bridge::Async<T> call) {
  app::Completer<kx::bridge::BridgeResult<T>> done;
  call.then([done](const kx::bridge::BridgeResult<T>& r) mutable { done.complete(r); });
  auto r = co_await app::external(done.task());
  if (!r) co_return app::fail(bridgeErrorText(r.error()));
  co_return std::move(*r);
}

app::Task<app::Status> awaitUnit(kx::bridge::Async<kx::bridge::Unit> call) {
  auto r = co_await awaitCall(std::move(call));
  if (!r) co_return tl::unexpected(std::move(r.error()));
  co_return app::Status();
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

app::Task<app::Status> BridgeVirtualPad::connectXbox360() { return awaitUnit(service_.connectXbox360()); }
app::Task<app::Status> BridgeVirtualPad::disconnect() { return awaitUnit(service_.disconnect()); }
app::Task<app::Result<bool>> BridgeVirtualPad::isConnected() { return awaitCall(service_.isConnected()); }
app::Task<app::Status> BridgeVirtualPad::updateGamepad(kx::bridge::VigemXboxGamepadState state) {
  return awaitUnit(service_.updateGamepad(state));
}

app::Task<app::Result<kx::bridge::ImuConfig>> BridgeImuConfigStore::getConfigValue() {
  return awaitCall(store_.getConfigValue());
}
app::Task<app::Status> BridgeImuConfigStore::saveConfigValue(kx::bridge::ImuConfig config) {
  return awaitUnit(store_.saveConfigValue(config));
}
app::Task<app::Status> BridgeImuConfigStore::revertToDefaultConfig() {
  return awaitUnit(store_.revertToDefaultConfig());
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

app::Task<app::Result<std::optional<QString>>> LinuxGamepadDriver::driverVersion(QString path) {
  auto r = co_await awaitCall(kx::bridge::getDriverVersion(path.toStdString()));
  if (!r) co_return tl::unexpected(std::move(r.error()));
  if (!*r) co_return std::optional<QString>();
  co_return std::optional<QString>(QString::fromStdString(**r));
}

QString LinuxGamepadDriver::installerPath() const {
  return QDir(programFolder_).filePath(QStringLiteral("virtual_gamepad_driver/") + uinput_rule::kFileName);
}

app::Task<app::Status> LinuxGamepadDriver::launchInstaller() {
  const QString rules = installerPath();
  const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
  if (pkexec.isEmpty()) {
    co_return app::fail(QStringLiteral("No graphical privilege tool (pkexec) was found. Run these commands:\n") +
                        uinput_rule::manualCommand(rules));
  }
  const QStringList install{QStringLiteral("install"), QStringLiteral("-m"), QStringLiteral("0644"), rules,
                            uinput_rule::kInstalledPath};
  // The runner outlives the driver's steps: both belong to the application.
  app::ProcessRunner& runner = runner_;
  auto r = co_await runner.run(pkexec, install);
  if (!r) co_return tl::unexpected(std::move(r.error()));
  kx::app::logDebug(QStringLiteral("Result %1, Err: %2")
                        .arg(QString::fromLocal8Bit(r->standardOutput), QString::fromLocal8Bit(r->standardError)));
  if (r->exitCode != 0) co_return app::fail(QStringLiteral("Installing the udev rule failed: ") +
                        QString::fromLocal8Bit(r->standardError).trimmed());
  auto t = co_await runner.run(pkexec, kTriggerArgs);
  if (!t) co_return tl::unexpected(std::move(t.error()));
  if (t->exitCode != 0) co_return app::fail(QStringLiteral("Applying the udev rule failed: ") +
                        QString::fromLocal8Bit(t->standardError).trimmed());
  co_return app::Status();
}

}  // namespace kx::game_mode
