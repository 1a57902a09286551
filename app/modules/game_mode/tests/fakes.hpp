#pragma once
// Fakes of the services game mode calls, shared by its tests.

#include <map>
#include <optional>
#include <vector>

#include <QString>

#include "game_mode/gamepad_server.hpp"
#include "game_mode/settings_store.hpp"

namespace kx::game_mode::testing {

class MemoryStore final : public KeyValueStore {
 public:
  std::optional<QString> getString(const QString& key) const override {
    auto it = strings.find(key);
    if (it == strings.end()) return std::nullopt;
    return it->second;
  }
  std::optional<bool> getBool(const QString& key) const override {
    auto it = bools.find(key);
    if (it == bools.end()) return std::nullopt;
    return it->second;
  }
  void setString(const QString& key, const QString& value) override { strings[key] = value; }
  void setBool(const QString& key, bool value) override { bools[key] = value; }
  void remove(const QString& key) override {
    strings.erase(key);
    bools.erase(key);
  }

  std::map<QString, QString> strings;
  std::map<QString, bool> bools;
};

class RecordingMessages final : public MessageBar {
 public:
  void presentError(const QString& text) override { errors.push_back(text); }
  void presentSuccess(const QString& text) override { successes.push_back(text); }
  std::vector<QString> errors;
  std::vector<QString> successes;
};

}  // namespace kx::game_mode::testing

#include <ostream>

/// Lets test failures print Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
