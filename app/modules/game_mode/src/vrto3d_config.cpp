#include "game_mode/vrto3d_config.hpp"

#include <cmath>

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "base/float_digits.hpp"
#include "app_common/logger.hpp"
#include "common_qor/json/json.hpp"

namespace kx::game_mode {
namespace {

using kx::json::Value;

/// A value read from the file, or what is wrong with it.
template <class T>
using Parsed = tl::expected<T, QString>;

// A configuration file larger than this is not VRto3D's.
constexpr qint64 kMaxFileSize = 1024 * 1024;

enum class Kind { Whole, Real, Flag, Text, UserSettings };

struct Key {
  const char* name;
  Kind kind;
};

// The default table's keys in file order.
constexpr Key kKeys[] = {
    {"render_width", Kind::Whole},       {"render_height", Kind::Whole},     {"hmd_height", Kind::Real},
    {"hmd_x", Kind::Real},               {"hmd_y", Kind::Real},              {"hmd_yaw", Kind::Real},
    {"aspect_ratio", Kind::Real},        {"fov", Kind::Real},                {"depth", Kind::Real},
    {"convergence", Kind::Real},         {"async_enable", Kind::Flag},       {"disable_hotkeys", Kind::Flag},
    {"tab_enable", Kind::Flag},          {"framepack_offset", Kind::Whole},  {"reverse_enable", Kind::Flag},
    {"vd_fsbs_hack", Kind::Flag},        {"dash_enable", Kind::Flag},        {"auto_focus", Kind::Flag},
    {"display_latency", Kind::Real},     {"display_frequency", Kind::Real},  {"display_index", Kind::Whole},
    {"pitch_enable", Kind::Flag},        {"yaw_enable", Kind::Flag},         {"use_open_track", Kind::Flag},
    {"open_track_port", Kind::Whole},    {"launch_script", Kind::Text},      {"pose_reset_key", Kind::Text},
    {"ctrl_toggle_key", Kind::Text},     {"ctrl_toggle_type", Kind::Text},   {"pitch_radius", Kind::Real},
    {"ctrl_deadzone", Kind::Real},       {"ctrl_sensitivity", Kind::Real},   {"user_settings", Kind::UserSettings},
};
static_assert(std::size(kKeys) == 33);

Value userSettingDefault(const char* load, const char* store, const char* type, double depth, double convergence) {
  Value v = Value::object();
  v.set("user_load_key", load);
  v.set("user_store_key", store);
  v.set("user_key_type", type);
  v.set("user_depth", depth);
  v.set("user_convergence", convergence);
  return v;
}

Value optionalValue(const std::optional<std::int64_t>& v) { return v ? Value(*v) : Value(); }
Value optionalValue(const std::optional<double>& v) { return v ? Value(*v) : Value(); }
Value optionalValue(const std::optional<QString>& v) { return v ? Value(v->toStdString()) : Value(); }

// --- writing -------------------------------------------------------------------------------

void writeValue(std::string& out, const Value& v, int depth) {
  const std::string indent(static_cast<std::size_t>(depth + 1) * 4, ' ');
  const std::string closing(static_cast<std::size_t>(depth) * 4, ' ');
  switch (v.type()) {
    case Value::Type::Null: out += "null"; break;
    case Value::Type::Bool: out += *v.as_bool() ? "true" : "false"; break;
    case Value::Type::Int: out += std::to_string(*v.as_i64()); break;
    case Value::Type::UInt: out += std::to_string(*v.as_u64()); break;
    case Value::Type::Real: {
      const double d = *v.as_f64();
      if (!std::isfinite(d)) {
        out += "null";
      } else {
        kx::append_positional(out, kx::shortest_digits(d));
      }
      break;
    }
    case Value::Type::String: {
      kx::json::Writer w(out, kx::json::Layout::Compact);
      w.string(*v.as_string());
      break;
    }
    case Value::Type::Array: {
      const auto& a = *v.as_array();
      if (a.empty()) {
        out += "[]";
        break;
      }
      out += "[\n";
      for (std::size_t i = 0; i < a.size(); ++i) {
        out += indent;
        writeValue(out, a[i], depth + 1);
        out += i + 1 < a.size() ? ",\n" : "\n";
      }
      out += closing + "]";
      break;
    }
    case Value::Type::Object: {
      const auto& o = *v.as_object();
      if (o.empty()) {
        out += "{}";
        break;
      }
      out += "{\n";
      for (std::size_t i = 0; i < o.size(); ++i) {
        out += indent;
        kx::json::Writer w(out, kx::json::Layout::Compact);
        w.string(o[i].first);
        out += ": ";
        writeValue(out, o[i].second, depth + 1);
        out += i + 1 < o.size() ? ",\n" : "\n";
      }
      out += closing + "}";
      break;
    }
  }
}

// --- reading -------------------------------------------------------------------------------

QString kindName(Kind kind) {
  switch (kind) {
    case Kind::Whole: return QStringLiteral("a whole number");
    case Kind::Real: return QStringLiteral("a real number");
    case Kind::Flag: return QStringLiteral("a boolean");
    case Kind::Text: return QStringLiteral("a string");
    case Kind::UserSettings: return QStringLiteral("an array of objects");
  }
  return {};
}

/// The file's value of `key` when it has one, else the default; the value
/// must be of exactly the key's kind.
Parsed<Value> getValue(const std::optional<Value>& file, const char* key, Kind kind) {
  const Value* v = file ? file->find(key) : nullptr;
  if (!v) return *Vrto3dJsonManager::defaultConfig().find(key);
  bool ok = false;
  switch (kind) {
    case Kind::Whole: ok = v->is_integer() && v->as_i64().has_value(); break;
    case Kind::Real: ok = v->type() == Value::Type::Real; break;
    case Kind::Flag: ok = v->is_bool(); break;
    case Kind::Text: ok = v->is_string(); break;
    case Kind::UserSettings: ok = v->is_array(); break;
  }
  if (!ok)
    return tl::unexpected(QStringLiteral("invalid type: \"%1\" is %2 in %3, expected %4")
                              .arg(QString::fromLatin1(key), QString::fromStdString(kx::json::to_string(*v)),
                                   kVrto3dConfigFileName, kindName(kind)));
  return *v;
}

Parsed<std::optional<QString>> optionalText(const Value& entry, const char* key) {
  const Value* v = entry.find(key);
  if (!v || v->is_null()) return std::optional<QString>();
  if (!v->is_string()) return tl::unexpected(QStringLiteral("invalid type: \"%1\" of a user setting is not a string").arg(key));
  return std::optional<QString>(QString::fromStdString(*v->as_string()));
}

Parsed<std::optional<double>> optionalNumber(const Value& entry, const char* key) {
  const Value* v = entry.find(key);
  if (!v || v->is_null()) return std::optional<double>();
  if (!v->is_number()) return tl::unexpected(QStringLiteral("invalid type: \"%1\" of a user setting is not a number").arg(key));
  return std::optional<double>(*v->as_f64());
}

Parsed<std::vector<VrTo3dUserSetting>> readUserSettings(const std::optional<Value>& file) {
  std::vector<VrTo3dUserSetting> out;
  const Value* list = file ? file->find("user_settings") : nullptr;
  if (!list) return out;
  if (!list->is_array()) return tl::unexpected(QStringLiteral("invalid type: \"user_settings\" is not an array"));
  for (const Value& entry : *list->as_array()) {
    if (!entry.is_object()) return tl::unexpected(QStringLiteral("invalid type: a user setting is not an object"));
    VrTo3dUserSetting s;
    auto load = optionalText(entry, "user_load_key");
    auto store = optionalText(entry, "user_store_key");
    auto type = optionalText(entry, "user_key_type");
    auto depth = optionalNumber(entry, "user_depth");
    auto convergence = optionalNumber(entry, "user_convergence");
    for (const QString* error : {load ? nullptr : &load.error(), store ? nullptr : &store.error(),
                                 type ? nullptr : &type.error(), depth ? nullptr : &depth.error(),
                                 convergence ? nullptr : &convergence.error()})
      if (error) return tl::unexpected(*error);
    out.push_back({*load, *store, *type, *depth, *convergence});
  }
  return out;
}

}  // namespace

Value VrTo3dUserSetting::toJson() const {
  Value v = Value::object();
  v.set("user_convergence", optionalValue(user_convergence));
  v.set("user_depth", optionalValue(user_depth));
  v.set("user_key_type", optionalValue(user_key_type));
  v.set("user_load_key", optionalValue(user_load_key));
  v.set("user_store_key", optionalValue(user_store_key));
  return v;
}

Value VrTo3dConfig::toJson() const {
  Value v = Value::object();
  v.set("window_width", optionalValue(window_width));
  v.set("window_height", optionalValue(window_height));
  v.set("render_width", optionalValue(render_width));
  v.set("render_height", optionalValue(render_height));
  v.set("hmd_height", optionalValue(hmd_height));
  v.set("hmd_x", optionalValue(hmd_x));
  v.set("hmd_y", optionalValue(hmd_y));
  v.set("hmd_yaw", optionalValue(hmd_yaw));
  v.set("aspect_ratio", optionalValue(aspect_ratio));
  v.set("fov", optionalValue(fov));
  v.set("depth", optionalValue(depth));
  v.set("convergence", optionalValue(convergence));
  v.set("async_enable", async_enable);
  v.set("disable_hotkeys", disable_hotkeys);
  v.set("tab_enable", tab_enable);
  v.set("framepack_offset", framepack_offset);
  v.set("reverse_enable", reverse_enable);
  v.set("vd_fsbs_hack", vd_fsbs_hack);
  v.set("dash_enable", dash_enable);
  v.set("auto_focus", auto_focus);
  v.set("display_latency", optionalValue(display_latency));
  v.set("display_frequency", optionalValue(display_frequency));
  v.set("display_index", optionalValue(display_index));
  v.set("pitch_enable", pitch_enable);
  v.set("yaw_enable", yaw_enable);
  v.set("use_open_track", use_open_track);
  v.set("open_track_port", open_track_port);
  v.set("launch_script", launch_script ? launch_script->toStdString() : std::string());
  v.set("pose_reset_key", optionalValue(pose_reset_key));
  v.set("ctrl_toggle_key", optionalValue(ctrl_toggle_key));
  v.set("ctrl_toggle_type", optionalValue(ctrl_toggle_type));
  v.set("pitch_radius", optionalValue(pitch_radius));
  v.set("ctrl_deadzone", optionalValue(ctrl_deadzone));
  v.set("ctrl_sensitivity", optionalValue(ctrl_sensitivity));
  Value list = Value::array();
  for (const auto& s : user_settings) list.push_back(s.toJson());
  v.set("user_settings", std::move(list));
  return v;
}

std::string writeVrto3dJson(const Value& value) {
  std::string out;
  writeValue(out, value, 0);
  return out;
}

// --- Vrto3dJsonManager ------------------------------------------------------------------------

app::Status Vrto3dJsonManager::init() {
  loadVrto3dConfigPath();
  return createFolderIfNotExist(vrto3dFolder_);
}

void Vrto3dJsonManager::loadVrto3dConfigPath() {
  const auto info = driverInfo_.getSteamVrDriverInfo();
  kx::app::logInfo(QStringLiteral("SteamVR driver info: ") + info.toString());
  vrto3dFolder_ = info.vrto3dConfigPath;
  kx::app::logInfo(QStringLiteral("VRto3D config path: ") + vrto3dFolder_);
}

app::Status Vrto3dJsonManager::createFolderIfNotExist(const QString& folder) {
  if (QDir(folder).exists()) return {};
  if (!QDir().mkpath(folder)) return app::fail(QStringLiteral("Cannot create the folder %1").arg(folder));
  return {};
}

QString Vrto3dJsonManager::filePath() const { return QDir(vrto3dFolder_).filePath(kVrto3dConfigFileName); }

std::optional<Value> Vrto3dJsonManager::readJsonFromFile() const {
  QFile file(filePath());
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize) return std::nullopt;
  const QByteArray bytes = file.read(kMaxFileSize);
  auto json = kx::json::from_str<Value>(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (!json || !json->is_object()) return std::nullopt;
  return *json;
}

app::Status Vrto3dJsonManager::writeJsonToFile(const Value& object) const {
  QSaveFile file(filePath());
  if (!file.open(QIODevice::WriteOnly)) return app::fail(file.errorString());
  const std::string text = writeVrto3dJson(object);
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) || !file.commit())
    return app::fail(file.errorString());
  return {};
}

Value Vrto3dJsonManager::defaultConfig() {
  Value v = Value::object();
  v.set("render_width", 1920);
  v.set("render_height", 1080);
  v.set("hmd_height", 1.0);
  v.set("hmd_x", 0.0);
  v.set("hmd_y", 0.0);
  v.set("hmd_yaw", 0.0);
  v.set("aspect_ratio", 1.77778);
  v.set("fov", 90.0);
  v.set("depth", 0.4);
  v.set("convergence", 4.0);
  v.set("async_enable", false);
  v.set("disable_hotkeys", false);
  v.set("tab_enable", false);
  v.set("framepack_offset", 0);
  v.set("reverse_enable", false);
  v.set("vd_fsbs_hack", false);
  v.set("dash_enable", false);
  v.set("auto_focus", true);
  v.set("display_latency", 0.011);
  v.set("display_frequency", 60.0);
  v.set("display_index", 0);
  v.set("pitch_enable", false);
  v.set("yaw_enable", false);
  v.set("use_open_track", true);
  v.set("open_track_port", 4242);
  v.set("launch_script", "");
  v.set("pose_reset_key", "VK_NUMPAD7");
  v.set("ctrl_toggle_key", "XINPUT_GAMEPAD_RIGHT_THUMB");
  v.set("ctrl_toggle_type", "toggle");
  v.set("pitch_radius", 0.0);
  v.set("ctrl_deadzone", 0.05);
  v.set("ctrl_sensitivity", 1.0);
  Value users = Value::array();
  users.push_back(userSettingDefault("VK_NUMPAD1", "VK_NUMPAD4", "switch", 0.4, 4.0));
  users.push_back(userSettingDefault("XINPUT_GAMEPAD_GUIDE", "VK_NUMPAD5", "toggle", 0.1, 4.0));
  users.push_back(userSettingDefault("VK_NUMPAD3", "VK_NUMPAD6", "hold", 0.25, 4.0));
  v.set("user_settings", std::move(users));
  return v;
}

Value Vrto3dJsonManager::reorderFillJson(const Value& object) {
  const Value defaults = defaultConfig();
  Value out = Value::object();
  for (const auto& key : kKeys) {
    const Value* given = object.find(key.name);
    out.set(key.name, given ? *given : *defaults.find(key.name));
  }
  return out;
}

app::Result<VrTo3dConfig> Vrto3dJsonManager::loadCompleteConfigFromJson() const {
  const auto file = readJsonFromFile();
  VrTo3dConfig c;
  auto users = readUserSettings(file);
  if (!users) return app::fail(users.error());
  c.user_settings = std::move(*users);

  std::optional<QString> error;
  auto whole = [&](const char* key) -> std::int64_t {
    auto v = getValue(file, key, Kind::Whole);
    if (!v) return error = v.error(), 0;
    return *v->as_i64();
  };
  auto real = [&](const char* key) -> double {
    auto v = getValue(file, key, Kind::Real);
    if (!v) return error = v.error(), 0.0;
    return *v->as_f64();
  };
  auto flag = [&](const char* key) -> bool {
    auto v = getValue(file, key, Kind::Flag);
    if (!v) return error = v.error(), false;
    return *v->as_bool();
  };
  auto text = [&](const char* key) -> QString {
    auto v = getValue(file, key, Kind::Text);
    if (!v) return error = v.error(), QString();
    return QString::fromStdString(*v->as_string());
  };
  c.render_width = whole("render_width");
  c.render_height = whole("render_height");
  c.hmd_height = real("hmd_height");
  c.hmd_x = real("hmd_x");
  c.hmd_y = real("hmd_y");
  c.hmd_yaw = real("hmd_yaw");
  c.aspect_ratio = real("aspect_ratio");
  c.fov = real("fov");
  c.depth = real("depth");
  c.convergence = real("convergence");
  c.async_enable = flag("async_enable");
  c.disable_hotkeys = flag("disable_hotkeys");
  c.tab_enable = flag("tab_enable");
  c.framepack_offset = whole("framepack_offset");
  c.reverse_enable = flag("reverse_enable");
  c.vd_fsbs_hack = flag("vd_fsbs_hack");
  c.dash_enable = flag("dash_enable");
  c.auto_focus = flag("auto_focus");
  c.display_latency = real("display_latency");
  c.display_frequency = real("display_frequency");
  c.display_index = whole("display_index");
  c.pitch_enable = flag("pitch_enable");
  c.yaw_enable = flag("yaw_enable");
  c.use_open_track = flag("use_open_track");
  c.open_track_port = whole("open_track_port");
  c.launch_script = text("launch_script");
  c.pose_reset_key = text("pose_reset_key");
  c.ctrl_toggle_key = text("ctrl_toggle_key");
  c.ctrl_toggle_type = text("ctrl_toggle_type");
  c.pitch_radius = real("pitch_radius");
  c.ctrl_deadzone = real("ctrl_deadzone");
  c.ctrl_sensitivity = real("ctrl_sensitivity");
  if (error) return app::fail(*error);
  return c;
}

app::Status Vrto3dJsonManager::saveParamsToJson(const VrTo3dConfig& config) const {
  Value merged = readJsonFromFile().value_or(Value::object());
  const Value overlay = config.toJson();
  for (const auto& [key, value] : *overlay.as_object())
    if (!value.is_null()) merged.set(key, value);
  return writeJsonToFile(reorderFillJson(merged));
}

app::Status Vrto3dJsonManager::resetToDefaults() const { return writeJsonToFile(defaultConfig()); }

app::Result<bool> Vrto3dJsonManager::isAutoLaunchEnabled() const {
  auto config = loadCompleteConfigFromJson();
  if (!config) return tl::unexpected(config.error());
  return config->launch_script == kAutoLaunchCommand;
}

app::Status Vrto3dJsonManager::setAutoLaunchEnabled(bool enabled) const {
  auto config = loadCompleteConfigFromJson();
  if (!config) return tl::unexpected(config.error());
  std::optional<QString> wanted = enabled ? std::optional<QString>(kAutoLaunchCommand) : std::nullopt;
  if (config->launch_script == wanted) return {};
  config->launch_script = wanted;
  return saveParamsToJson(*config);
}

app::Status Vrto3dJsonManager::setDefaultKelmoXRSettings(std::int64_t displayIndex, std::int64_t port) const {
  auto config = loadCompleteConfigFromJson();
  if (!config) return tl::unexpected(config.error());
  bool changed = false;
  if (config->open_track_port != port) {
    config->open_track_port = port;
    changed = true;
  }
  if (!config->use_open_track) {
    config->use_open_track = true;
    changed = true;
  }
  if (config->display_index != displayIndex) {
    config->display_index = displayIndex;
    changed = true;
  }
  if (!changed) return {};
  kx::app::logInfo(QStringLiteral("Saving KelmoXR settings"));
  return saveParamsToJson(*config);
}

}  // namespace kx::game_mode
