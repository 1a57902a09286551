#include "game_mode/connection_state.hpp"

#include <algorithm>
#include <cmath>

#include <QPointer>
#include <QTimer>

#include "app_common/logger.hpp"

namespace kx::game_mode {
namespace {

namespace fe = kx::bridge::fusion_event;
using kx::bridge::ImuConfig;
using kx::bridge::ImuConfigItem;


ImuConfigItem& itemOf(ImuConfig& config, ImuAxis axis) {
  switch (axis) {
    case ImuAxis::yaw: return config.yaw;
    case ImuAxis::pitch: return config.pitch;
    case ImuAxis::roll: return config.roll;
  }
  return config.yaw;
}

bool isAxisKey(const QString& s) {
  return s == QLatin1String("yaw") || s == QLatin1String("pitch") || s == QLatin1String("roll");
}

}  // namespace

QString axisKey(ImuAxis axis) {
  switch (axis) {
    case ImuAxis::yaw: return QStringLiteral("yaw");
    case ImuAxis::pitch: return QStringLiteral("pitch");
    case ImuAxis::roll: return QStringLiteral("roll");
  }
  return {};
}

QString axisTitle(ImuAxis axis) {
  QString key = axisKey(axis);
  key[0] = key[0].toUpper();
  return key;
}

ConnectionState::ConnectionState(RendererLink& link, ImuConfigStore& imu, app::Ui& ui,
                                 ConnectionNavigator& navigator, kx::bridge::ArDevice device,
                                 ConnectionRequest request, QObject* parent)
    : QObject(parent), link_(link), imu_(imu), ui_(ui), navigator_(navigator), device_(std::move(device)),
      request_(std::move(request)) {}

ConnectionState::~ConnectionState() { close(); }

void ConnectionState::open() {
  subscriptions_.push_back(connect(&link_, &RendererLink::fusionEvent, this, &ConnectionState::onFusionEvent));
  subscriptions_.push_back(connect(&link_, &RendererLink::hotKeyAction, this, &ConnectionState::onHotKeyAction));
  subscriptions_.push_back(connect(&link_, &RendererLink::startingChanged, this, &ConnectionState::rebuild));
  // The watcher runs now and at every change of the link.
  watcher_ = connect(&link_, &RendererLink::connectedChanged, this, &ConnectionState::watchLink);
  watchLink();
}

void ConnectionState::onFirstFrame() {
  (void)startConnection();
  loadImuConfig();
}

void ConnectionState::close() {
  if (closed_) return;
  for (auto& c : subscriptions_) disconnect(c);
  subscriptions_.clear();
  if (watcher_) disconnect(watcher_);
  closed_ = true;
  disconnectGlasses();
}

void ConnectionState::rebuild() {
  if (!closed_) emit changed();
}

void ConnectionState::watchLink() {
  const bool up = link_.isConnected();
  kx::app::logInfo(QStringLiteral("isZiVivazConnected: %1 glassConnected: %2")
                       .arg(up ? QStringLiteral("true") : QStringLiteral("false"), glassesName_.value_or(QStringLiteral("null"))));
  rebuild();
  if (glassesName_ && !up) {
    kx::app::logInfo(QStringLiteral("Stopping connection"));
    stopHandler();
    app::Ui* ui = &ui_;
    QTimer::singleShot(0, [ui] { (void)ui->presentError(connection_text::kServerDisconnected); });
  }
}

// --- start and stop ----------------------------------------------------------------------------

app::Task<void> ConnectionState::startConnection() {
  if (link_.isStarting()) co_return;
  auto progress = ui_.showProgressIndicator();
  if (!progress) kx::app::logError(progress.error());
  kx::app::logInfo(QStringLiteral("Connecting to Ar Bridge: %1 with server: %2")
                       .arg(QString::fromStdString(kx::bridge::to_text(device_.deviceType)), serverTypeWord(request_.type)));
  // The error bar and the progress dialog's closing happen even after the
  // view closed: the UI belongs to the application.
  app::Ui& ui = ui_;
  auto r = co_await link_.startArServer(request_.feature, device_, request_.type, request_.args);
  if (!r) (void)ui.presentError(QStringLiteral("Error connecting to Ar Bridge: ") + r.error().text());
  if (progress) (*progress)->close();
}

void ConnectionState::disconnectGlasses() {
  try {
    link_.stopZiVivazProcessIfRunning();
  } catch (const std::exception& e) {
    kx::app::logError(QStringLiteral("Error shutting down Ar Bridge: ") + QString::fromUtf8(e.what()));
  }
}

void ConnectionState::stopHandler() {
  if (watcher_) disconnect(watcher_);
  disconnectGlasses();
  navigator_.closeView();
}

// --- events and commands ------------------------------------------------------------------------

void ConnectionState::onFusionEvent(const kx::bridge::FusionEvent& event) {
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, fe::Error>) {
          // What the renderer could not do (no glasses, its remote source's
          // port taken, an output that would feed back into it), told as it
          // is; the renderer link has logged the message.
          (void)ui_.presentError(QStringLiteral("Error: ") + QString::fromStdString(e.field0) +
                           QStringLiteral(" \nTry restarting the app"));
        } else if constexpr (std::is_same_v<E, fe::GlassDisconnected>) {
          glassesName_.reset();
        } else if constexpr (std::is_same_v<E, fe::GlassConnected>) {
          glassesName_ = QString::fromStdString(e.field0);
        } else if constexpr (std::is_same_v<E, fe::Calibrated>) {
          calibrated_ = e.field0;
        } else if constexpr (std::is_same_v<E, fe::CalibrationStarted>) {
          calibrating_ = e.field0;
        } else if constexpr (std::is_same_v<E, fe::CalibrationProgress>) {
          progress_ = e.field0;
        }
      },
      event);
  rebuild();
}

void ConnectionState::onHotKeyAction(kx::bridge::HotKeyAction action) {
  if (action == kx::bridge::HotKeyAction::recenter) recenter();
}

void ConnectionState::sendCommand(const kx::bridge::FusionCommand& command) {
  link_.sendMessageToZiVivaz(kx::bridge::server_message::GlassesCommand{command});
}

std::optional<QString> ConnectionState::calibrationBadge() const {
  if (!connected()) return std::nullopt;
  return calibrated_ ? QStringLiteral("Calibrated") : QStringLiteral("Not Calibrated");
}

ConnectionState::CalibrationPanel ConnectionState::calibrationPanel() const {
  if (!connected()) return CalibrationPanel::waiting;
  if (calibrating()) return CalibrationPanel::progress;
  return calibrated_ ? CalibrationPanel::complete : CalibrationPanel::ready;
}

QString ConnectionState::waitingLine() const {
  if (link_.isStarting()) return connection_text::kConnectingToServer;
  if (!glassesName_) return connection_text::kWaitingForGlasses;
  return connection_text::kServerNotConnected;
}

QString ConnectionState::progressText() const {
  const double percent = progress_ * 100;
  const long long whole = std::isfinite(percent) ? static_cast<long long>(std::trunc(percent)) : 0;
  return QString::number(whole) + QLatin1Char('%');
}

// --- IMU configuration ---------------------------------------------------------------------------

double ConnectionState::clampSensitivity(double value) {
  if (!std::isfinite(value)) return 1.0;
  return std::clamp(value, 0.01, 5.0);
}

double ConnectionState::clampAdjust(double value) {
  if (!std::isfinite(value)) return 0.0;
  return std::clamp(value, -180.0, 180.0);
}

double ConnectionState::shownSensitivity(ImuAxis axis) const {
  return clampSensitivity(edit(axis).sensitivity.value_or(1.0));
}
double ConnectionState::shownAdjustment(ImuAxis axis) const {
  return clampAdjust(edit(axis).adjustment.value_or(0.0));
}
QString ConnectionState::shownSource(ImuAxis axis) const {
  const auto& source = edit(axis).source;
  return source && isAxisKey(*source) ? *source : axisKey(axis);
}

void ConnectionState::setSensitivity(ImuAxis axis, double value) {
  edits_[axis].sensitivity = value;
  rebuild();
}
void ConnectionState::setAdjustment(ImuAxis axis, double value) {
  edits_[axis].adjustment = value;
  rebuild();
}
void ConnectionState::setSource(ImuAxis axis, const QString& source) {
  edits_[axis].source = source;
  rebuild();
}
void ConnectionState::setInvert(ImuAxis axis, bool value) {
  edits_[axis].invert = value;
  rebuild();
}
void ConnectionState::setEnabled(ImuAxis axis, bool value) {
  edits_[axis].enabled = value;
  rebuild();
}
void ConnectionState::setExpanded(ImuAxis axis, bool value) {
  edits_[axis].expanded = value;
  rebuild();
}

ImuConfigItem ConnectionState::buildImuConfigItem(ImuAxis axis) const {
  ImuConfig loaded = loaded_.value_or(ImuConfig{});
  const ImuConfigItem& was = itemOf(loaded, axis);
  const AxisEdit& e = edit(axis);
  ImuConfigItem item;
  item.enabled = e.enabled.value_or(was.enabled);
  item.sensitivity = e.sensitivity ? static_cast<float>(*e.sensitivity) : was.sensitivity;
  item.invert = e.invert.value_or(was.invert);
  item.offset = e.adjustment ? static_cast<float>(*e.adjustment) : was.offset;
  item.source = (e.source ? *e.source : axisKey(axis)).toStdString();
  return item;
}

void ConnectionState::loadImuConfig() { (void)loadImuConfigNow(); }

app::Task<bool> ConnectionState::loadImuConfigNow() {
  if (loading_) co_return false;
  loading_ = true;
  rebuild();
  QPointer<ConnectionState> self(this);
  auto r = co_await imu_.getConfigValue();
  if (!self || closed_) co_return false;
  if (r) {
    ImuConfig config = *r;
    for (ImuAxis axis : kImuAxes) {
      const ImuConfigItem& item = itemOf(config, axis);
      AxisEdit& e = edits_[axis];
      e.sensitivity = clampSensitivity(item.sensitivity);
      e.adjustment = clampAdjust(item.offset);
      const QString source = item.source ? QString::fromStdString(*item.source) : QString();
      e.source = isAxisKey(source) ? source : axisKey(axis);
      e.invert = item.invert;
      e.enabled = item.enabled;
    }
    loaded_ = config;
  } else {
    (void)ui_.presentError(QStringLiteral("Failed to load IMU config: ") + r.error().text());
  }
  loading_ = false;
  rebuild();
  co_return true;
}

void ConnectionState::updateImuConfig() { (void)saveImuConfig(); }

app::Task<void> ConnectionState::saveImuConfig() {
  if (!loaded_ || updating_) co_return;
  updating_ = true;
  rebuild();
  ImuConfig config{buildImuConfigItem(ImuAxis::yaw), buildImuConfigItem(ImuAxis::pitch),
                   buildImuConfigItem(ImuAxis::roll)};
  QPointer<ConnectionState> self(this);
  // The renderer reloads a saved configuration even when the view has gone.
  RendererLink& link = link_;
  auto r = co_await imu_.saveConfigValue(config);
  if (r) link.sendMessageToZiVivaz(kx::bridge::server_message::ReloadImuConfig{});
  if (!self) co_return;
  if (!closed_) {
    if (r) {
      loaded_ = config;
      (void)ui_.presentSuccess(QStringLiteral("IMU config updated"));
    } else {
      (void)ui_.presentError(QStringLiteral("Failed to update IMU config: ") + r.error().text());
    }
  }
  updating_ = false;
  rebuild();
}

void ConnectionState::resetImuConfig() { (void)revertImuConfig(); }

app::Task<void> ConnectionState::revertImuConfig() {
  QPointer<ConnectionState> self(this);
  auto r = co_await imu_.revertToDefaultConfig();
  if (!self || closed_) co_return;
  if (!r) {
    (void)ui_.presentError(QStringLiteral("Failed to reset IMU config: ") + r.error().text());
    co_return;
  }
  const bool loaded = co_await loadImuConfigNow();
  if (!loaded || !self || closed_) co_return;
  (void)ui_.presentSuccess(QStringLiteral("IMU config reset to default"));
}

}  // namespace kx::game_mode
