#pragma once
// What the WebXR browser keeps between runs: history, session settings,
// play-mode bindings and the incognito flag. `AppSettingsWebxrBrowserStorage`
// keeps them in the control application's key-value settings store (the
// same store as the application's own settings), reached through
// `WebxrKeyValueStore`.
//
// The store answers reads from memory and takes writes into memory at once
// (it reaches its file later), so every operation here completes before it
// returns.
//
// Thread: the UI thread only.

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

#include "webxr_browser/models/webxr_history_entry.hpp"
#include "webxr_browser/models/webxr_play_mode_bindings.hpp"
#include "webxr_browser/models/webxr_session_settings.hpp"

namespace kx::webxr {

class WebxrClock;

/// The application's key-value settings store (`StorageService`'s store).
class WebxrKeyValueStore {
 public:
  virtual ~WebxrKeyValueStore() = default;
  virtual std::optional<QString> getString(const QString& key) const = 0;
  virtual std::optional<bool> getBool(const QString& key) const = 0;
  virtual void setString(const QString& key, const QString& value) = 0;
  virtual void setBool(const QString& key, bool value) = 0;
  virtual void remove(const QString& key) = 0;
};

class WebxrBrowserStorage {
 public:
  virtual ~WebxrBrowserStorage() = default;
  /// Newest first.
  virtual QList<WebxrHistoryEntry> getHistory() const = 0;
  /// Returns the new history list.
  virtual QList<WebxrHistoryEntry> addHistoryEntry(const WebxrHistoryEntry& entry) = 0;
  /// Returns the remaining list.
  virtual QList<WebxrHistoryEntry> removeHistoryEntry(const QString& url) = 0;
  virtual QList<WebxrHistoryEntry> clearHistory() = 0;
  virtual WebxrSessionSettings getSessionSettings() const = 0;
  virtual void setSessionSettings(const WebxrSessionSettings& settings) = 0;
  virtual WebxrPlayModeBindings getPlayModeBindings() const = 0;
  virtual void setPlayModeBindings(const WebxrPlayModeBindings& bindings) = 0;
  virtual bool incognitoModeEnabled() const = 0;
  virtual void setIncognitoModeEnabled(bool enabled) = 0;
};

inline constexpr int kMaxHistoryEntries = 50;

class AppSettingsWebxrBrowserStorage final : public WebxrBrowserStorage {
 public:
  static constexpr const char* kHistoryKey = "webxr_browser_history";
  static constexpr const char* kSessionSettingsKey = "webxr_session_settings";
  static constexpr const char* kBindingsKey = "webxr_play_mode_bindings";
  static constexpr const char* kIncognitoKey = "incognitoModeEnabled";

  AppSettingsWebxrBrowserStorage(WebxrKeyValueStore& store, const WebxrClock& clock);

  QList<WebxrHistoryEntry> getHistory() const override;
  QList<WebxrHistoryEntry> addHistoryEntry(const WebxrHistoryEntry& entry) override;
  QList<WebxrHistoryEntry> removeHistoryEntry(const QString& url) override;
  QList<WebxrHistoryEntry> clearHistory() override;
  WebxrSessionSettings getSessionSettings() const override;
  void setSessionSettings(const WebxrSessionSettings& settings) override;
  WebxrPlayModeBindings getPlayModeBindings() const override;
  void setPlayModeBindings(const WebxrPlayModeBindings& bindings) override;
  bool incognitoModeEnabled() const override;
  void setIncognitoModeEnabled(bool enabled) override;

 private:
  WebxrKeyValueStore& store_;
  const WebxrClock& clock_;
};

}  // namespace kx::webxr
