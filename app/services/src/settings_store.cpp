#include "app_services/settings_store.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "common_qor/json/json.hpp"
#include "persistent/atomic_file.hpp"

namespace kx::app {

SettingsStore::SettingsStore(QString filePath) : path_(std::move(filePath)) {}

SettingsStore::~SettingsStore() {
  if (dirty_) (void)flush();
}

Status SettingsStore::open() {
  values_.clear();
  auto bytes = persistent::read_whole_file(toStd(path_));
  if (!bytes) {
    if (!QFileInfo::exists(path_)) return {};
    // Too large to be a settings file: as unusable as a corrupt one.
    if (bytes.error().code == EFBIG) {
      keepBrokenFile(toQ(bytes.error().to_string()));
      return {};
    }
    return fail("Cannot read the settings file " + path_ + ": " + toQ(bytes.error().to_string()));
  }
  auto doc = json::from_str<json::Value>(*bytes);
  if (!doc || !doc->is_object()) {
    keepBrokenFile(doc ? QString("not a JSON object") : toQ(doc.error().to_string()));
    return {};
  }
  for (const auto& [key, value] : *doc->as_object()) {
    QString k = toQ(key);
    if (auto b = value.as_bool()) {
      values_[k] = *b;
    } else if (auto i = value.as_i64(); i && value.is_integer()) {
      values_[k] = static_cast<qint64>(*i);
    } else if (const auto* s = value.as_string()) {
      values_[k] = toQ(*s);
    } else if (const auto* list = value.as_array()) {
      QStringList texts;
      bool allTexts = true;
      for (const auto& item : *list) {
        const auto* t = item.as_string();
        if (!t) {
          allTexts = false;
          break;
        }
        texts.push_back(toQ(*t));
      }
      if (allTexts) values_[k] = texts;
      else logError("Dropped the setting " + k + ": a list that holds more than texts");
    } else {
      logError("Dropped the setting " + k + ": a value of an unknown kind");
    }
  }
  return {};
}

void SettingsStore::keepBrokenFile(const QString& reason) {
  // Every broken file is kept: the first as ".broken", later ones as
  // ".broken.1", ".broken.2" and so on. A rename never replaces a file.
  QString kept = path_ + ".broken";
  for (int n = 1; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n)
    kept = path_ + ".broken." + QString::number(n);
  if (!QFile::rename(path_, kept)) {
    logError("The settings file " + path_ + " cannot be read (" + reason + ") nor moved aside to " + kept +
             "; the settings start empty");
    return;
  }
  logError("The settings file " + path_ + " cannot be read (" + reason + "); it is kept as " + kept +
           " and the settings start empty");
}

std::optional<bool> SettingsStore::getBool(const QString& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (const auto* b = std::get_if<bool>(&it->second)) return *b;
  return std::nullopt;
}

std::optional<qint64> SettingsStore::getInt(const QString& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (const auto* i = std::get_if<qint64>(&it->second)) return *i;
  return std::nullopt;
}

std::optional<QString> SettingsStore::getString(const QString& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (const auto* s = std::get_if<QString>(&it->second)) return *s;
  return std::nullopt;
}

std::optional<QStringList> SettingsStore::getStringList(const QString& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  if (const auto* l = std::get_if<QStringList>(&it->second)) return *l;
  return std::nullopt;
}

QStringList SettingsStore::keys() const {
  QStringList out;
  for (const auto& [k, v] : values_) out.push_back(k);
  return out;
}

void SettingsStore::set(const QString& key, StoredValue value) {
  auto it = values_.find(key);
  if (it != values_.end() && it->second == value) return;
  values_[key] = std::move(value);
  scheduleWrite();
}

void SettingsStore::remove(const QString& key) {
  if (values_.erase(key)) scheduleWrite();
}

void SettingsStore::scheduleWrite() {
  dirty_ = true;
  if (writeQueued_) return;
  writeQueued_ = true;
  QMetaObject::invokeMethod(
      &context_,
      [this] {
        writeQueued_ = false;
        if (auto s = flush(); !s) logError(s.error());
      },
      Qt::QueuedConnection);
}

Status SettingsStore::flush() {
  if (!dirty_) return {};
  json::Value::Object object;
  for (const auto& [key, value] : values_) {
    json::Value v = std::visit(
        [](const auto& x) -> json::Value {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, bool>) return json::Value(x);
          else if constexpr (std::is_same_v<T, qint64>) return json::Value(static_cast<std::int64_t>(x));
          else if constexpr (std::is_same_v<T, QString>) return json::Value(toStd(x));
          else {
            json::Value::Array a;
            for (const auto& s : x) a.push_back(json::Value(toStd(s)));
            return json::Value(std::move(a));
          }
        },
        value);
    object.emplace_back(toStd(key), std::move(v));
  }
  QString folder = QFileInfo(path_).absolutePath();
  if (!QDir().mkpath(folder)) return fail("Cannot create the settings folder " + folder);
  auto text = json::to_string_pretty(json::Value(std::move(object)));
  auto written = persistent::write_file_atomically(toStd(path_), text);
  if (!written) return fail("Cannot write the settings file " + path_ + ": " + toQ(written.error().to_string()));
  dirty_ = false;
  return {};
}

}  // namespace kx::app
