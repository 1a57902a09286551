#include "webxr_browser/webxr_browser_storage.hpp"

#include "base/log.hpp"
#include "webxr_browser/webxr_clock.hpp"

namespace kx::webxr {
namespace {
constexpr const char* kLog = "kelmoxr::webxr_browser::storage";
}

AppSettingsWebxrBrowserStorage::AppSettingsWebxrBrowserStorage(WebxrKeyValueStore& store, const WebxrClock& clock)
    : store_(store), clock_(clock) {}

QList<WebxrHistoryEntry> AppSettingsWebxrBrowserStorage::getHistory() const {
  const auto text = store_.getString(kHistoryKey);
  if (!text || text->isEmpty()) return {};
  auto list = WebxrHistoryEntry::listFromJsonString(*text, clock_.now());
  if (!list) {
    KX_ERROR(kLog, "Failed to read the WebXR browser history: {}", list.error().toStdString());
    return {};
  }
  return *list;
}

QList<WebxrHistoryEntry> AppSettingsWebxrBrowserStorage::addHistoryEntry(const WebxrHistoryEntry& entry) {
  const QString url = WebxrHistoryEntry::normalizeUrl(entry.url);
  if (url.isEmpty()) return getHistory();
  QList<WebxrHistoryEntry> list = getHistory();
  list.removeIf([&](const WebxrHistoryEntry& e) { return WebxrHistoryEntry::normalizeUrl(e.url) == url; });
  list.prepend(WebxrHistoryEntry{url, entry.title, entry.visitedAt});
  if (list.size() > kMaxHistoryEntries) list.resize(kMaxHistoryEntries);
  store_.setString(kHistoryKey, WebxrHistoryEntry::listToJsonString(list));
  return list;
}

QList<WebxrHistoryEntry> AppSettingsWebxrBrowserStorage::removeHistoryEntry(const QString& url) {
  const QString u = WebxrHistoryEntry::normalizeUrl(url);
  QList<WebxrHistoryEntry> list = getHistory();
  list.removeIf([&](const WebxrHistoryEntry& e) { return WebxrHistoryEntry::normalizeUrl(e.url) == u; });
  if (list.isEmpty())
    store_.remove(kHistoryKey);
  else
    store_.setString(kHistoryKey, WebxrHistoryEntry::listToJsonString(list));
  return list;
}

QList<WebxrHistoryEntry> AppSettingsWebxrBrowserStorage::clearHistory() {
  store_.remove(kHistoryKey);
  return {};
}

WebxrSessionSettings AppSettingsWebxrBrowserStorage::getSessionSettings() const {
  const auto text = store_.getString(kSessionSettingsKey);
  if (!text || text->isEmpty()) return {};
  auto s = WebxrSessionSettings::fromJsonString(*text);
  if (!s) {
    KX_ERROR(kLog, "Failed to read the WebXR session settings: not a JSON object");
    return {};
  }
  return *s;
}

void AppSettingsWebxrBrowserStorage::setSessionSettings(const WebxrSessionSettings& settings) {
  store_.setString(kSessionSettingsKey, settings.toJsonString());
}

WebxrPlayModeBindings AppSettingsWebxrBrowserStorage::getPlayModeBindings() const {
  const auto text = store_.getString(kBindingsKey);
  if (!text || text->isEmpty()) return {};
  auto b = WebxrPlayModeBindings::fromJsonString(*text);
  if (!b) {
    KX_ERROR(kLog, "Failed to read the WebXR play-mode bindings: not a JSON object");
    return {};
  }
  return *b;
}

void AppSettingsWebxrBrowserStorage::setPlayModeBindings(const WebxrPlayModeBindings& bindings) {
  store_.setString(kBindingsKey, bindings.toJsonString());
}

bool AppSettingsWebxrBrowserStorage::incognitoModeEnabled() const {
  return store_.getBool(kIncognitoKey).value_or(false);
}

void AppSettingsWebxrBrowserStorage::setIncognitoModeEnabled(bool enabled) { store_.setBool(kIncognitoKey, enabled); }

}  // namespace kx::webxr
