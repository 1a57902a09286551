#include "game_mode/vrto3d_config_page_state.hpp"

#include <QPointer>

#include "base/float_digits.hpp"
#include "app_common/logger.hpp"
#include "game_mode/key_mappings.hpp"

namespace kx::game_mode {
namespace {

QString wholeText(const std::optional<std::int64_t>& v) { return v ? QString::number(*v) : QString(); }

QString realText(const std::optional<double>& v) {
  if (!v) return {};
  std::string out;
  kx::append_positional(out, kx::shortest_digits(*v));
  return QString::fromStdString(out);
}

std::optional<std::int64_t> parseWhole(const QString& text) {
  bool ok = false;
  const qlonglong v = text.trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;  // empty, or too large to parse
  return v;
}

std::optional<double> parseReal(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  const double v = t.toLatin1().toDouble(&ok);  // C locale
  if (!ok) return std::nullopt;
  return v;
}

}  // namespace

QString filterWhole(const QString& text) {
  QString out;
  for (QChar c : text)
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) out += c;
  return out;
}

QString filterReal(const QString& text) {
  QString out;
  bool point = false;
  for (QChar c : text) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      out += c;
    } else if (c == QLatin1Char('.') && !point) {
      point = true;
      out += c;
    } else {
      break;
    }
  }
  return out;
}

VrTo3dConfigPageState::VrTo3dConfigPageState(ConfigPageServices services, kx::bridge::ArDevice device,
                                             NetworkProtocolConfig config,
                                             std::function<void(const NetworkProtocolConfig&)> onSave, QObject* parent)
    : QObject(parent), s_(services), device_(std::move(device)), onSave_(std::move(onSave)),
      networkEditor_(config, [this](const NetworkProtocolConfig& c) { onNetworkConfigChanged(c); }, &controller_) {}

void VrTo3dConfigPageState::rebuild() {
  if (!closed_) emit changed();
}

void VrTo3dConfigPageState::open() {
  loadConfig();
  (void)s_.bridge.refreshAvailableMonitors();
}

void VrTo3dConfigPageState::loadConfig() {
  loading = true;
  rebuild();
  auto config = s_.vrto3dJson.loadCompleteConfigFromJson();
  if (config) {
    autoLaunch = config->launch_script == kAutoLaunchCommand;
    populateFields(*config);
  } else {
    (void)s_.ui.presentError(QStringLiteral("Failed to load config: ") + config.error().text());
  }
  loading = false;
  rebuild();
}

void VrTo3dConfigPageState::populateFields(const VrTo3dConfig& c) {
  renderWidth = wholeText(c.render_width);
  renderHeight = wholeText(c.render_height);
  hmdHeight = realText(c.hmd_height);
  hmdX = realText(c.hmd_x);
  hmdY = realText(c.hmd_y);
  hmdYaw = realText(c.hmd_yaw);
  aspectRatio = realText(c.aspect_ratio);
  fov = realText(c.fov);
  depth = realText(c.depth);
  convergence = realText(c.convergence);
  displayLatency = realText(c.display_latency);
  displayFrequency = realText(c.display_frequency);
  displayIndex = wholeText(c.display_index);
  pitchRadius = realText(c.pitch_radius);
  ctrlDeadzone = realText(c.ctrl_deadzone);
  ctrlSensitivity = realText(c.ctrl_sensitivity);
  asyncEnable = c.async_enable;
  disableHotkeys = c.disable_hotkeys;
  tabEnable = c.tab_enable;
  reverseEnable = c.reverse_enable;
  vdFsbsHack = c.vd_fsbs_hack;
  dashEnable = c.dash_enable;
  autoFocus = c.auto_focus;
  pitchEnable = c.pitch_enable;
  yawEnable = c.yaw_enable;
  useOpenTrack = c.use_open_track;
  openTrackPort = c.open_track_port;
  poseResetKey = c.pose_reset_key;
  ctrlToggleKey = c.ctrl_toggle_key;
  ctrlToggleType = c.ctrl_toggle_type;
  userSettings.clear();
  for (const auto& u : c.user_settings)
    userSettings.push_back({u.user_load_key, u.user_store_key, u.user_key_type, realText(u.user_depth),
                            realText(u.user_convergence)});
}

VrTo3dConfig VrTo3dConfigPageState::buildConfig() const {
  VrTo3dConfig c;
  c.render_width = parseWhole(renderWidth);
  c.render_height = parseWhole(renderHeight);
  c.hmd_height = parseReal(hmdHeight);
  c.hmd_x = parseReal(hmdX);
  c.hmd_y = parseReal(hmdY);
  c.hmd_yaw = parseReal(hmdYaw);
  c.aspect_ratio = parseReal(aspectRatio);
  c.fov = parseReal(fov);
  c.depth = parseReal(depth);
  c.convergence = parseReal(convergence);
  c.async_enable = asyncEnable;
  c.disable_hotkeys = disableHotkeys;
  c.tab_enable = tabEnable;
  c.framepack_offset = 0;
  c.reverse_enable = reverseEnable;
  c.vd_fsbs_hack = vdFsbsHack;
  c.dash_enable = dashEnable;
  c.auto_focus = autoFocus;
  c.display_latency = parseReal(displayLatency);
  c.display_frequency = parseReal(displayFrequency);
  c.display_index = parseWhole(displayIndex);
  c.pitch_enable = pitchEnable;
  c.yaw_enable = yawEnable;
  c.use_open_track = useOpenTrack;
  c.open_track_port = openTrackPort;
  if (autoLaunch) c.launch_script = kAutoLaunchCommand;
  c.pose_reset_key = poseResetKey;
  c.ctrl_toggle_key = ctrlToggleKey;
  c.ctrl_toggle_type = ctrlToggleType;
  c.pitch_radius = parseReal(pitchRadius);
  c.ctrl_deadzone = parseReal(ctrlDeadzone);
  c.ctrl_sensitivity = parseReal(ctrlSensitivity);
  for (const auto& u : userSettings)
    c.user_settings.push_back(
        {u.loadKey, u.storeKey, u.keyType, parseReal(u.depthText), parseReal(u.convergenceText)});
  return c;
}

void VrTo3dConfigPageState::onNetworkConfigChanged(const NetworkProtocolConfig& config) {
  kx::app::logInfo(QStringLiteral("onConfigChanged: ") + config.toJson());
  if (onSave_) onSave_(config);
  openTrackPort = config.port;
}

void VrTo3dConfigPageState::saveConfig(bool saveNetworkProtocolConfig) {
  // An invalid host or port shows its messages; the file is saved all the same.
  if (saveNetworkProtocolConfig) controller_.saveConfig();
  auto saved = s_.vrto3dJson.saveParamsToJson(buildConfig());
  if (saved)
    (void)s_.ui.presentSuccess(config_page_text::kSaved);
  else
    (void)s_.ui.presentError(QStringLiteral("Failed to save config: ") + saved.error().text());
  rebuild();
}

app::Task<void> VrTo3dConfigPageState::confirmReset() {
  QPointer<VrTo3dConfigPageState> self(this);
  const QString cancel = QStringLiteral("Cancel");
  const QString reset = QStringLiteral("Reset");
  const bool confirmed =
      co_await s_.navigator.confirm(config_page_text::kResetTitle, config_page_text::kResetQuestion, cancel, reset);
  if (!self || closed_ || !confirmed) co_return;
  loading = true;
  rebuild();
  auto written = s_.vrto3dJson.resetToDefaults();
  if (!written) {
    (void)s_.ui.presentError(QStringLiteral("Failed to reset config: ") + written.error().text());
    loading = false;
    rebuild();
    co_return;
  }
  loadConfig();
  (void)s_.ui.presentSuccess(config_page_text::kReset);
}

void VrTo3dConfigPageState::openJsonFile() { (void)s_.files.openFolder(s_.vrto3dJson.folder()); }

app::Task<void> VrTo3dConfigPageState::selectDisplayForSteamVR() {
  QPointer<VrTo3dConfigPageState> self(this);
  const std::optional<QString> title = config_page_text::kSelectDisplayTitle;
  const auto picked = co_await s_.navigator.pushMonitorSelection(device_, title);
  kx::app::logInfo(QStringLiteral("Selected display: ") +
                   (picked ? QString::fromStdString(picked->friendlyName) : QStringLiteral("null")));
  if (!self || closed_) co_return;
  auto found = co_await s_.bridge.getDisplayIndexForGlasses(device_);
  if (!self || closed_) co_return;
  if (!found || !*found) {
    (void)s_.ui.presentError(QStringLiteral("Failed to select display"));
    co_return;
  }
  displayIndex = QString::number((*found)->second);
  saveConfig(false);
}

void VrTo3dConfigPageState::addUserSetting() {
  userSettings.push_back({});
  rebuild();
}

void VrTo3dConfigPageState::removeUserSetting(int index) {
  if (index < 0 || index >= static_cast<int>(userSettings.size())) return;
  userSettings.erase(userSettings.begin() + index);
  rebuild();
}

QString VrTo3dConfigPageState::userSettingTitle(int index) {
  return QStringLiteral("User Setting ") + QString::number(index + 1);
}

QString VrTo3dConfigPageState::getUserSettingSubtitle(const UserSettingData& d) {
  QStringList parts;
  if (d.loadKey) parts << QStringLiteral("Load: ") + KeyMappings::getDisplayName(*d.loadKey);
  if (d.storeKey) parts << QStringLiteral("Store: ") + KeyMappings::getDisplayName(*d.storeKey);
  if (d.keyType) parts << QStringLiteral("Type: ") + KeyMappings::keyBindTypeDisplayName(*d.keyType);
  return parts.isEmpty() ? QStringLiteral("No configuration") : parts.join(QStringLiteral(" • "));
}

QString VrTo3dConfigPageState::displayCardSubtitle() const {
  const auto id = s_.storage.getSelectedDisplayId(device_.productId);
  if (id) {
    for (const auto& m : s_.bridge.availableMonitors.get()) {
      if (static_cast<std::int64_t>(m.id) != *id) continue;
      return QString::fromStdString(m.friendlyName) + QStringLiteral(" (%1x%2) (Index:%3)")
                                                          .arg(m.width)
                                                          .arg(m.height)
                                                          .arg(displayIndex);
    }
  }
  return config_page_text::kNoDisplay;
}

}  // namespace kx::game_mode
