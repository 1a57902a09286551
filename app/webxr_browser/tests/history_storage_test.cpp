// History entries and the browser storage over the settings store.
#include <gtest/gtest.h>

#include <QMap>
#include <QVariant>

#include "webxr_browser/webxr_browser_storage.hpp"
#include "webxr_browser/webxr_clock.hpp"

namespace kx::webxr {
namespace {

class MemoryStore final : public WebxrKeyValueStore {
 public:
  std::optional<QString> getString(const QString& key) const override {
    if (!values.contains(key) || values[key].typeId() != QMetaType::QString) return std::nullopt;
    return values[key].toString();
  }
  std::optional<bool> getBool(const QString& key) const override {
    if (!values.contains(key) || values[key].typeId() != QMetaType::Bool) return std::nullopt;
    return values[key].toBool();
  }
  void setString(const QString& key, const QString& value) override { values[key] = value; }
  void setBool(const QString& key, bool value) override { values[key] = value; }
  void remove(const QString& key) override { values.remove(key); }
  QMap<QString, QVariant> values;
};

class HistoryStorage : public ::testing::Test {
 protected:
  WebxrHistoryEntry entry(const QString& url, const QString& title = "Home") {
    return WebxrHistoryEntry{url, title, clock.now()};
  }
  MemoryStore store;
  FakeWebxrClock clock;
  AppSettingsWebxrBrowserStorage storage{store, clock};
};

TEST(HistoryEntry, NormalisedUrls) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://Example.COM/a/b#section", "https://example.com/a/b#"},
      {"https://example.com/a/b", "https://example.com/a/b#"},
      {"https://example.com/search?q=secret+token&x=1#top", "https://example.com/search#"},
      {"HTTP://example.com", "http://example.com#"},
      {"  not a url  ", "not a url"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(WebxrHistoryEntry::normalizeUrl(in), out) << in;
}

TEST(HistoryEntry, DisplayTexts) {
  const QDateTime t;
  EXPECT_EQ((WebxrHistoryEntry{"https://example.com/a/b#", "New tab", t}).displayTitle(), "example.com");
  EXPECT_EQ((WebxrHistoryEntry{"https://example.com/a/b#", "Home", t}).displayTitle(), "Home");
  EXPECT_EQ((WebxrHistoryEntry{"https://example.com/a/b#", "", t}).displaySubtitle(), "example.com/a/b");
  EXPECT_EQ((WebxrHistoryEntry{"https://example.com/#", "", t}).displaySubtitle(), "example.com");
  EXPECT_EQ((WebxrHistoryEntry{"file:///tmp/x.html", "", t}).displaySubtitle(), "file:///tmp/x.html");
}

TEST(HistoryEntry, TimesReadAndWrite) {
  const QDateTime t(QDate(2024, 3, 9), QTime(7, 5, 3, 42));
  EXPECT_EQ(WebxrHistoryEntry::formatTime(t), "2024-03-09T07:05:03.042");
  EXPECT_EQ(WebxrHistoryEntry::parseTime("2024-03-09T07:05:03.042"), t);
  EXPECT_EQ(WebxrHistoryEntry::parseTime("2024-03-09T07:05:03.042123"), t);
  EXPECT_EQ(WebxrHistoryEntry::parseTime("2024-03-09 07:05:03.042"), t);
  EXPECT_TRUE(WebxrHistoryEntry::parseTime("2024-03-09T07:05:03Z").isValid());
  EXPECT_FALSE(WebxrHistoryEntry::parseTime("yesterday").isValid());
  EXPECT_FALSE(WebxrHistoryEntry::parseTime("2024-13-40T00:00:00").isValid());
}

TEST_F(HistoryStorage, VisitsMoveToTheTopOncePerPage) {
  storage.addHistoryEntry(entry("https://a.example/page"));
  clock.advance(std::chrono::minutes(5));
  storage.addHistoryEntry(entry("https://b.example/"));
  clock.advance(std::chrono::minutes(5));
  const auto list = storage.addHistoryEntry(entry("https://a.example/page#again", "Again"));
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].url, "https://a.example/page#");
  EXPECT_EQ(list[0].title, "Again");
  EXPECT_EQ(list[0].visitedAt, clock.now());
  EXPECT_EQ(storage.getHistory(), list);
  EXPECT_EQ(list[1].url, "https://b.example/#");
}

TEST_F(HistoryStorage, KeepsFiftyNewestAndNoQueries) {
  for (int i = 0; i < 51; ++i) storage.addHistoryEntry(entry(QString("https://site%1.example/?q=%1").arg(i)));
  const auto list = storage.getHistory();
  ASSERT_EQ(list.size(), 50);
  EXPECT_EQ(list.front().url, "https://site50.example/#");
  EXPECT_EQ(list.back().url, "https://site1.example/#");
  EXPECT_FALSE(store.values["webxr_browser_history"].toString().contains("?q="));
  EXPECT_EQ(storage.addHistoryEntry(entry("")).size(), 50);
}

TEST_F(HistoryStorage, RemoveAndClear) {
  storage.addHistoryEntry(entry("https://a.example/"));
  storage.addHistoryEntry(entry("https://b.example/"));
  EXPECT_EQ(storage.removeHistoryEntry("https://a.example/#x").size(), 1);
  EXPECT_TRUE(store.values.contains("webxr_browser_history"));
  EXPECT_TRUE(storage.removeHistoryEntry("https://b.example/").isEmpty());
  EXPECT_FALSE(store.values.contains("webxr_browser_history"));
  EXPECT_TRUE(storage.getHistory().isEmpty());
  storage.addHistoryEntry(entry("https://c.example/"));
  EXPECT_TRUE(storage.clearHistory().isEmpty());
  EXPECT_FALSE(store.values.contains("webxr_browser_history"));
}

TEST_F(HistoryStorage, BrokenStoredValuesFallBack) {
  store.values["webxr_browser_history"] = QString("not json");
  EXPECT_TRUE(storage.getHistory().isEmpty());
  EXPECT_EQ(store.values["webxr_browser_history"], QVariant(QString("not json")));  // kept until the next write
  EXPECT_EQ(storage.addHistoryEntry(entry("https://a.example/")).size(), 1);

  store.values["webxr_browser_history"] = QString(R"([{"url": 5}])");
  EXPECT_TRUE(storage.getHistory().isEmpty());
  store.values["webxr_browser_history"] =
      QString(R"({"url":"x"})");  // not an array
  EXPECT_TRUE(storage.getHistory().isEmpty());
  store.values["webxr_browser_history"] =
      QString(R"([{"url": "https://a.example/#", "title": null}, 3, {"url": ""}, {"title": "no url"}])");
  const auto list = storage.getHistory();
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].visitedAt, clock.now());  // no "visitedAt": now
  EXPECT_EQ(list[0].title, "");

  store.values["webxr_session_settings"] = QString("[1]");
  EXPECT_EQ(storage.getSessionSettings(), WebxrSessionSettings{});
  store.values["webxr_play_mode_bindings"] = QString("{");
  EXPECT_EQ(storage.getPlayModeBindings(), WebxrPlayModeBindings{});
  EXPECT_FALSE(storage.incognitoModeEnabled());
  storage.setIncognitoModeEnabled(true);
  EXPECT_TRUE(storage.incognitoModeEnabled());
}

TEST_F(HistoryStorage, RecordsRoundTrip) {
  WebxrSessionSettings s;
  s.fov = 75;
  s.passthroughEnabled = true;
  storage.setSessionSettings(s);
  EXPECT_EQ(store.values["webxr_session_settings"].toString(),
            R"({"fov":75.0,"stereoEnabled":false,"passthroughEnabled":true,"passthroughFov":90.0})");
  EXPECT_EQ(storage.getSessionSettings(), s);
  WebxrPlayModeBindings b;
  b.triggerMouseButtons = {1};
  storage.setPlayModeBindings(b);
  EXPECT_EQ(storage.getPlayModeBindings(), b);
}

}  // namespace
}  // namespace kx::webxr
