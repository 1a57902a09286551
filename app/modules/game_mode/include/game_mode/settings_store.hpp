#pragma once
// What game mode keeps in the control application's settings store, and the
// store itself as game mode sees it (bound to StorageService by the
// application).
//
// Keys: "steamVRConfig", "openTrackConfig", "webSocketHandlerConfig",
// "mouseEventHandlerConfig" (compact JSON of the handler records),
// "github_etag", "github_releases" (the VRto3D release list cache) and
// "isSteamVRConfigChecked".
//
// Thread: the UI thread.

#include <optional>

#include <QString>

#include "game_mode/handler_configs.hpp"

namespace kx::game_mode {

/// The key-value settings store: reads answer at once from memory; writes
/// are not waited for.
class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  virtual std::optional<QString> getString(const QString& key) const = 0;
  virtual std::optional<bool> getBool(const QString& key) const = 0;
  virtual void setString(const QString& key, const QString& value) = 0;
  virtual void setBool(const QString& key, bool value) = 0;
  virtual void remove(const QString& key) = 0;
};

namespace settings_key {
inline const QString kSteamVrConfig = QStringLiteral("steamVRConfig");
inline const QString kOpenTrackConfig = QStringLiteral("openTrackConfig");
inline const QString kWebSocketHandlerConfig = QStringLiteral("webSocketHandlerConfig");
inline const QString kMouseEventHandlerConfig = QStringLiteral("mouseEventHandlerConfig");
inline const QString kGithubEtag = QStringLiteral("github_etag");
inline const QString kGithubReleases = QStringLiteral("github_releases");
inline const QString kIsSteamVrConfigChecked = QStringLiteral("isSteamVRConfigChecked");
}  // namespace settings_key

/// Typed accessors of game mode's keys. A stored record that cannot be read
/// (not JSON, not an object, a field of the wrong type) is logged, removed
/// and read as the record's default.
class GameModeSettings {
 public:
  explicit GameModeSettings(KeyValueStore& store) : store_(store) {}

  NetworkProtocolConfig steamVRConfig() const;
  void setSteamVRConfig(const NetworkProtocolConfig& config);
  NetworkProtocolConfig openTrackConfig() const;
  void setOpenTrackConfig(const NetworkProtocolConfig& config);
  NetworkProtocolConfig webSocketHandlerConfig() const;
  void setWebSocketHandlerConfig(const NetworkProtocolConfig& config);
  MouseEventHandlerConfig mouseEventHandlerConfig() const;
  void setMouseEventHandlerConfig(const MouseEventHandlerConfig& config);

  std::optional<QString> githubEtag() const { return store_.getString(settings_key::kGithubEtag); }
  /// Stores the text, or removes the key when given none.
  void setGithubEtag(const std::optional<QString>& etag);
  std::optional<QString> githubReleases() const { return store_.getString(settings_key::kGithubReleases); }
  void setGithubReleases(const std::optional<QString>& releases);

  bool isSteamVRConfigChecked() const { return store_.getBool(settings_key::kIsSteamVrConfigChecked).value_or(false); }
  /// Always stores true.
  void setSteamVRConfigChecked() { store_.setBool(settings_key::kIsSteamVrConfigChecked, true); }

  KeyValueStore& store() { return store_; }

 private:
  NetworkProtocolConfig readNetwork(const QString& key) const;
  KeyValueStore& store_;
};

}  // namespace kx::game_mode
