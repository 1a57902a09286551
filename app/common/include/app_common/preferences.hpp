#pragma once
// The user's key-value preferences as the common services see them (the
// review bookkeeping); the settings store of the services implements it.
//
// Thread: the event loop's thread only.

#include <QString>

#include <optional>

namespace kx::app {

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;
  virtual std::optional<bool> getBool(const QString& key) const = 0;
  virtual std::optional<qint64> getInt(const QString& key) const = 0;
  virtual std::optional<QString> getString(const QString& key) const = 0;
  virtual void setBool(const QString& key, bool value) = 0;
  virtual void setInt(const QString& key, qint64 value) = 0;
  virtual void setString(const QString& key, const QString& value) = 0;
};

}  // namespace kx::app
