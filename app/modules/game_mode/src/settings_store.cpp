#include "game_mode/settings_store.hpp"

#include "base/log.hpp"
#include "game_mode/log.hpp"

namespace kx::game_mode {
namespace {

/// The record under `key`, or its default; an unreadable value is logged
/// and removed so that the next read is quiet.
template <class Record>
Record readRecord(KeyValueStore& store, const QString& key) {
  auto text = store.getString(key);
  if (!text) return Record::defaultConfig();
  auto record = Record::fromJson(*text);
  if (record) return *record;
  KX_ERROR(kLog, "Failed to read {}: {}", key.toStdString(), record.error().text().toStdString());
  store.remove(key);
  return Record::defaultConfig();
}

}  // namespace

NetworkProtocolConfig GameModeSettings::readNetwork(const QString& key) const {
  return readRecord<NetworkProtocolConfig>(store_, key);
}

NetworkProtocolConfig GameModeSettings::steamVRConfig() const { return readNetwork(settings_key::kSteamVrConfig); }
void GameModeSettings::setSteamVRConfig(const NetworkProtocolConfig& c) {
  store_.setString(settings_key::kSteamVrConfig, c.toJson());
}
NetworkProtocolConfig GameModeSettings::openTrackConfig() const { return readNetwork(settings_key::kOpenTrackConfig); }
void GameModeSettings::setOpenTrackConfig(const NetworkProtocolConfig& c) {
  store_.setString(settings_key::kOpenTrackConfig, c.toJson());
}
NetworkProtocolConfig GameModeSettings::webSocketHandlerConfig() const {
  return readNetwork(settings_key::kWebSocketHandlerConfig);
}
void GameModeSettings::setWebSocketHandlerConfig(const NetworkProtocolConfig& c) {
  store_.setString(settings_key::kWebSocketHandlerConfig, c.toJson());
}
MouseEventHandlerConfig GameModeSettings::mouseEventHandlerConfig() const {
  return readRecord<MouseEventHandlerConfig>(store_, settings_key::kMouseEventHandlerConfig);
}
void GameModeSettings::setMouseEventHandlerConfig(const MouseEventHandlerConfig& c) {
  store_.setString(settings_key::kMouseEventHandlerConfig, c.toJson());
}

void GameModeSettings::setGithubEtag(const std::optional<QString>& etag) {
  if (etag)
    store_.setString(settings_key::kGithubEtag, *etag);
  else
    store_.remove(settings_key::kGithubEtag);
}

void GameModeSettings::setGithubReleases(const std::optional<QString>& releases) {
  if (releases)
    store_.setString(settings_key::kGithubReleases, *releases);
  else
    store_.remove(settings_key::kGithubReleases);
}

}  // namespace kx::game_mode
