#include "game_mode/gamepad_server.hpp"

#include <array>

#include <QFile>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

#include "app_common/logger.hpp"
#include "game_mode/gamepad_remote_data.hpp"

namespace kx::game_mode {
namespace {

// Datagrams read in one go before the event loop gets a turn again.
constexpr int kDatagramsPerTurn = 256;
// Bytes read of one datagram: more than a state, so that longer ones are
// seen as such and cut to their first 12 bytes.
constexpr qint64 kReadLimit = 64;


}  // namespace

GamepadServer::GamepadServer(VirtualPad& pad, GamepadDriver& driver, app::Ui& ui, AddressLister addresses,
                             QObject* parent)
    : QObject(parent), pad_(pad), driver_(driver), ui_(ui),
      addresses_(addresses ? std::move(addresses) : AddressLister(&GamepadServer::systemLanAddresses)) {}

GamepadServer::~GamepadServer() { close(); }

void GamepadServer::open() {
  prefillHost();
  (void)probeDriver(true);
}

void GamepadServer::close() {
  if (closed_) return;
  tearDownSocket();
  closed_ = true;
  // Not waited for: the screen is gone.
  (void)disconnectPad();
}

QString GamepadServer::subtitle() const {
  switch (gate_) {
    case Gate::loading: return QStringLiteral("Checking ViGEmBus driver…");
    case Gate::installRequired: return driver_.texts().missingSubtitle;
    case Gate::ready:
      return serving_ ? QStringLiteral("UDP server is running; virtual controller is plugged in.")
                      : QStringLiteral("Start the UDP gamepad server to plug in the virtual controller.");
  }
  return {};
}

// --- host prefill and driver probe ----------------------------------------------------

QList<QHostAddress> GamepadServer::systemLanAddresses() {
  QList<QHostAddress> out;
  for (const auto& iface : QNetworkInterface::allInterfaces()) {
    if (iface.flags().testFlag(QNetworkInterface::IsLoopBack)) continue;
    for (const auto& entry : iface.addressEntries()) {
      const QHostAddress ip = entry.ip();
      if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal()) continue;
      out.push_back(ip);
    }
  }
  return out;
}

void GamepadServer::prefillHost() {
  for (const auto& ip : addresses_()) {
    if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback()) continue;
    if (closed_) return;
    const QString current = hostText.trimmed();
    if (current == QLatin1String("127.0.0.1") || current == QLatin1String("0.0.0.0") || current.isEmpty()) {
      hostText = ip.toString();
      emit changed();
    }
    return;
  }
}

QString GamepadServer::driverFilePath() {
  QString root = qEnvironmentVariable("SystemRoot");
  if (root.isEmpty()) root = QStringLiteral("C:\\Windows");
  return root + QStringLiteral("\\System32\\drivers\\ViGEmBus.sys");
}

app::Task<void> GamepadServer::probeDriver(bool opening) {
  if (opening) {
    gate_ = Gate::loading;
  } else {
    probing_ = true;
  }
  emit changed();
  QPointer<GamepadServer> self(this);
  const QString path = driverFilePath();
  auto r = co_await driver_.driverVersion(path);
  if (!self || closed_) co_return;
  if (!r) {
    kx::app::logError(QStringLiteral("ViGEm driver probe failed: ") + r.error().text());
    driverVersion_.reset();
    gate_ = Gate::installRequired;
  } else if (*r && !(*r)->trimmed().isEmpty()) {
    driverVersion_ = **r;
    gate_ = Gate::ready;
  } else {
    driverVersion_.reset();
    gate_ = Gate::installRequired;
  }
  if (!opening) probing_ = false;
  emit changed();
}

// --- busy actions -----------------------------------------------------------------------

bool GamepadServer::beginBusy() {
  if (busy_) return false;  // dropped, not queued
  busy_ = true;
  emit changed();
  return true;
}

void GamepadServer::endBusy() {
  busy_ = false;
  if (!closed_) emit changed();
}

void GamepadServer::launchInstaller() {
  if (!QFile::exists(driver_.installerPath())) {
    (void)ui_.presentError(driver_.texts().installerMissing);
    return;
  }
  if (beginBusy()) (void)install();
}

app::Task<void> GamepadServer::install() {
  QPointer<GamepadServer> self(this);
  auto r = co_await driver_.launchInstaller();
  if (!self) co_return;
  if (!r) {
    if (!closed_) (void)ui_.presentError(r.error().text());
  } else if (!closed_) {
    // Probe again once the installer has done its part, then end the action.
    (void)probeDriver(false);
  }
  endBusy();
}

// --- the UDP server -------------------------------------------------------------------------

std::optional<QHostAddress> GamepadServer::parseBindHost(const QString& input) {
  const QString t = input.trimmed().toLower();
  if (t.isEmpty() || t == QLatin1String("0.0.0.0") || t == QLatin1String("any") || t == QLatin1String("*"))
    return QHostAddress(QHostAddress::AnyIPv4);
  if (t == QLatin1String("localhost")) return QHostAddress(QHostAddress::LocalHost);
  QHostAddress address;
  if (!address.setAddress(t)) return std::nullopt;
  return address;
}

std::optional<std::uint16_t> GamepadServer::parsePort(const QString& input) {
  bool ok = false;
  const int port = input.trimmed().toInt(&ok, 10);
  if (!ok || port < 1 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

void GamepadServer::start() {
  if (gate_ != Gate::ready || socket_) return;
  auto address = parseBindHost(hostText);
  if (!address) {
    (void)ui_.presentError(gamepad_text::kInvalidHost);
    return;
  }
  auto port = parsePort(portText);
  if (!port) {
    (void)ui_.presentError(gamepad_text::kInvalidPort);
    return;
  }
  if (beginBusy()) (void)serve(*address, *port);
}

app::Task<void> GamepadServer::serve(QHostAddress bindAddress, std::uint16_t bindPort) {
  auto fail = [this](const QString& error) {
    kx::app::logError(QStringLiteral("UDP gamepad start failed: ") + error);
    tearDownSocket();
    if (!closed_) (void)ui_.presentError(gamepad_text::kStartFailed + error);
    endBusy();
  };
  auto* socket = new QUdpSocket(this);
  // Not shared: no other program may bind the same port and take the pad's datagrams.
  if (!socket->bind(bindAddress, bindPort, QAbstractSocket::DontShareAddress)) {
    const QString error = socket->errorString();
    delete socket;
    fail(error);
    co_return;
  }
  socket_ = socket;
  connect(socket, &QUdpSocket::readyRead, this, &GamepadServer::readDatagrams);
  QPointer<GamepadServer> self(this);
  auto r = co_await pad_.connectXbox360();
  if (!self) co_return;
  if (!r) {
    fail(r.error().text());
    co_return;
  }
  if (socket_) {  // else stopped or closed meanwhile
    serving_ = true;
    if (!closed_) emit changed();
    kx::app::logInfo(
        QStringLiteral("UDP gamepad server listening on %1:%2 (ViGEm connected)").arg(bindAddress.toString()).arg(bindPort));
  }
  endBusy();
}

std::uint16_t GamepadServer::boundPort() const { return socket_ ? socket_->localPort() : 0; }

void GamepadServer::stop() {
  tearDownSocket();
  kx::app::logInfo(QStringLiteral("UDP gamepad server stopped"));
  (void)disconnectPad();
}

void GamepadServer::tearDownSocket() {
  if (socket_) {
    socket_->disconnect(this);
    socket_->close();
    socket_->deleteLater();
  }
  socket_ = nullptr;
  waiting_.clear();
  if (serving_) {
    serving_ = false;
    if (!closed_) emit changed();
  }
}

app::Task<void> GamepadServer::disconnectPad() {
  auto r = co_await pad_.disconnect();
  if (!r) kx::app::logDebug(QStringLiteral("ViGEm disconnect after UDP stop: ") + r.error().text());
}

void GamepadServer::readDatagrams() {
  if (!socket_) return;
  std::array<std::uint8_t, kReadLimit> buffer{};
  int read = 0;
  while (socket_->hasPendingDatagrams() && read < kDatagramsPerTurn) {
    ++read;
    const qint64 n = socket_->readDatagram(reinterpret_cast<char*>(buffer.data()), kReadLimit);
    if (n < 0) continue;
    ++datagramsRead_;
    auto data = GamepadRemoteData::decode(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    if (!data) continue;
    if (waiting_.size() >= kMaxWaitingStates) waiting_.pop_front();
    waiting_.push_back(data->toVigemXboxGamepadState());
  }
  // Under a flood, give the event loop a turn before reading on.
  if (socket_->hasPendingDatagrams()) QTimer::singleShot(0, this, &GamepadServer::readDatagrams);
  (void)pump();
}

app::Task<void> GamepadServer::pump() {
  if (applying_) co_return;
  applying_ = true;
  QPointer<GamepadServer> self(this);
  while (!waiting_.empty()) {
    const auto state = waiting_.front();
    waiting_.pop_front();
    // Only while the screen is open, the driver is there and the server runs.
    if (closed_ || gate_ != Gate::ready || !serving_) continue;
    auto connected = co_await pad_.isConnected();
    if (!self) co_return;
    if (!connected || !*connected) continue;
    auto updated = co_await pad_.updateGamepad(state);
    if (!updated) kx::app::logDebug(QStringLiteral("UDP gamepad ViGEm update failed: ") + updated.error().text());
    if (!self) co_return;
  }
  applying_ = false;
}

}  // namespace kx::game_mode
