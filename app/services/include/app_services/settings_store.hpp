#pragma once
// The control application's key-value store: one JSON object in a file,
// held in memory. Reads come from memory; a write changes the memory copy at
// once and reaches the file from the event loop shortly after, written
// atomically (a crash leaves the old file or the new one).
//
// Values are of four kinds: bool, integer, text and list of texts. A value
// of another kind in the file is dropped with a log line.
//
// Thread: the event loop's thread only.

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <variant>

#include "app_common/preferences.hpp"
#include "app_common/result.hpp"

namespace kx::app {

using StoredValue = std::variant<bool, qint64, QString, QStringList>;

class SettingsStore final : public PreferenceStore {
 public:
  explicit SettingsStore(QString filePath);
  ~SettingsStore() override;
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  /// Loads the file. A missing file is an empty store; a file that cannot be
  /// read as a store (not JSON, not an object, over the read limit) is kept
  /// beside as "<name>.broken" (then "<name>.broken.1", ... so that no kept
  /// copy is replaced) and the store starts empty. Errors: the file exists
  /// but cannot be read (permissions, a folder in its place).
  Status open();

  const QString& filePath() const { return path_; }

  bool contains(const QString& key) const { return values_.count(key) != 0; }
  std::optional<bool> getBool(const QString& key) const override;
  std::optional<qint64> getInt(const QString& key) const override;
  std::optional<QString> getString(const QString& key) const override;
  std::optional<QStringList> getStringList(const QString& key) const;
  QStringList keys() const;

  void set(const QString& key, StoredValue value);
  void setBool(const QString& key, bool value) override { set(key, value); }
  void setInt(const QString& key, qint64 value) override { set(key, value); }
  void setString(const QString& key, const QString& value) override { set(key, value); }
  void remove(const QString& key);

  /// Writes pending changes now.
  Status flush();

 private:
  void scheduleWrite();
  /// Moves the unusable file aside under the first free ".broken" name.
  void keepBrokenFile(const QString& reason);

  QString path_;
  std::map<QString, StoredValue> values_;
  bool dirty_ = false;
  bool writeQueued_ = false;
  QObject context_;
};

}  // namespace kx::app
