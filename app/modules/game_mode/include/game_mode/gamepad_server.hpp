#pragma once
// The gamepad server screen's state (`GamepadView`): it checks that the
// virtual pad's driver is there, offers its installer, and runs a UDP server
// whose datagrams (GamepadRemoteData) drive the virtual Xbox 360 pad of the
// native services library.
//
// On Linux the pad is a uinput device: the driver counts as installed when
// /dev/uinput is writable (the native library answers the driver-version
// question so), and the installer puts a udev rule in place.
//
// Datagrams are applied one at a time in arrival order (is the pad plugged
// in, then the state). States waiting for their turn are kept in a short
// queue; under a flood the oldest waiting ones give way, so the newest state
// always gets through and nothing grows without bound.
//
// Thread: the UI thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "bridge/records.hpp"
#include "app_common/result.hpp"
#include "app_common/task.hpp"
#include "app_common/ui.hpp"

class QUdpSocket;

namespace kx::game_mode {

/// The native services library's virtual Xbox 360 pad (`VigemService`).
class VirtualPad {
 public:
  virtual ~VirtualPad() = default;
  virtual app::Task<app::Status> connectXbox360() = 0;
  virtual app::Task<app::Status> disconnect() = 0;
  virtual app::Task<app::Result<bool>> isConnected() = 0;
  virtual app::Task<app::Status> updateGamepad(kx::bridge::VigemXboxGamepadState state) = 0;
};

/// What the screen tells the user about the pad's driver.
struct GamepadDriverTexts {
  /// The subtitle while the driver is missing.
  QString missingSubtitle = QStringLiteral("Install ViGEmBus to use a virtual Xbox 360 controller.");
  /// The body text while the driver is missing.
  QString missingBody = QStringLiteral(
      "The ViGEmBus driver was not detected. It is required before the app can create a virtual controller.");
  /// The installer's button.
  QString installButton = QStringLiteral("Install ViGEmBus driver");
  /// The heading of the driver card while the driver is there.
  QString driverName = QStringLiteral("ViGEmBus driver");
  /// The error bar when the installer is not beside the program.
  QString installerMissing = QStringLiteral(
      "ViGEm installer was not found next to the app. Reinstall Kelmo XR or restore virtual_gamepad_driver.");
};

/// The pad's driver: its version (`getDriverVersion`), and its installer
/// (`FileService::virtualGamepadDriverPath`).
class GamepadDriver {
 public:
  virtual ~GamepadDriver() = default;
  /// The texts of this driver; the ViGEmBus driver's unless a driver says otherwise.
  virtual GamepadDriverTexts texts() const { return {}; }
  /// The version text of a driver file, or none when it is not installed.
  virtual app::Task<app::Result<std::optional<QString>>> driverVersion(QString path) = 0;
  /// Where the installer lies; it need not exist.
  virtual QString installerPath() const = 0;
  /// Starts the installer found at `installerPath`.
  virtual app::Task<app::Status> launchInstaller() = 0;
};

/// Texts of the gamepad server screen.
namespace gamepad_text {
inline const QString kTitle = QStringLiteral("KelmoXR Gamepad Server");
inline const QString kInvalidHost = QStringLiteral("Invalid host. Use an IPv4 address, 0.0.0.0, or localhost.");
inline const QString kInvalidPort = QStringLiteral("Port must be a number from 1 to 65535.");
inline const QString kStartFailed = QStringLiteral("Could not start UDP gamepad server or plug controller: ");
}  // namespace gamepad_text

class GamepadServer : public QObject {
  Q_OBJECT
 public:
  enum class Gate { loading, installRequired, ready };
  /// IPv4 addresses of the machine's interfaces, loopback and link-local left out.
  using AddressLister = std::function<QList<QHostAddress>()>;
  /// Waiting states kept at most; older ones give way to newer ones.
  static constexpr std::size_t kMaxWaitingStates = 32;

  GamepadServer(VirtualPad& pad, GamepadDriver& driver, app::Ui& ui, AddressLister addresses = {},
                QObject* parent = nullptr);
  ~GamepadServer() override;

  /// After the screen's first frame: the host prefill and the first probe.
  void open();
  /// The screen goes away: the server ends and the pad is unplugged.
  void close();

  Gate gate() const { return gate_; }
  const std::optional<QString>& driverVersion() const { return driverVersion_; }
  bool busy() const { return busy_; }
  bool probing() const { return probing_; }
  bool serving() const { return serving_; }
  QString subtitle() const;

  QString hostText = QStringLiteral("127.0.0.1");
  QString portText = QStringLiteral("5000");

  /// Probes the driver again ("Check again", refresh).
  void probe() { (void)probeDriver(false); }
  void launchInstaller();
  void start();
  void stop();

  /// The path asked for the driver's version: SystemRoot (or C:\Windows),
  /// System32, drivers, ViGEmBus.sys.
  static QString driverFilePath();
  /// Empty, "0.0.0.0", "any", "*": any IPv4 address; "localhost": loopback;
  /// else an IP literal; none for anything else.
  static std::optional<QHostAddress> parseBindHost(const QString& text);
  static std::optional<std::uint16_t> parsePort(const QString& text);
  /// IPv4 addresses of the system's interfaces, in the system's order,
  /// without loopback and link-local ones.
  static QList<QHostAddress> systemLanAddresses();

  /// States received and waiting for the pad (at most kMaxWaitingStates).
  std::size_t waitingStates() const { return waiting_.size(); }
  /// Datagrams taken from the socket since the server was made.
  std::uint64_t datagramsRead() const { return datagramsRead_; }
  /// The port the server is bound to while it runs, else 0.
  std::uint16_t boundPort() const;

 signals:
  /// Anything shown changed; the view redraws.
  void changed();

 private:
  // Steps that wait on the pad or its driver touch nothing once the server is gone.
  app::Task<void> probeDriver(bool opening);
  void prefillHost();
  /// Marks the server busy for one action; false (the action is dropped)
  /// while another one runs.
  bool beginBusy();
  void endBusy();
  app::Task<void> install();
  app::Task<void> serve(QHostAddress bindAddress, std::uint16_t bindPort);
  void readDatagrams();
  app::Task<void> pump();
  void tearDownSocket();
  app::Task<void> disconnectPad();

  VirtualPad& pad_;
  GamepadDriver& driver_;
  app::Ui& ui_;
  AddressLister addresses_;

  bool closed_ = false;
  Gate gate_ = Gate::loading;
  std::optional<QString> driverVersion_;
  bool busy_ = false;
  bool probing_ = false;
  bool serving_ = false;
  QPointer<QUdpSocket> socket_;
  std::deque<kx::bridge::VigemXboxGamepadState> waiting_;
  bool applying_ = false;
  std::uint64_t datagramsRead_ = 0;
};

}  // namespace kx::game_mode
