#include "app_common/in_app_update.hpp"

#include <QUrl>
#include <QXmlStreamReader>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "common_qor/json/json.hpp"

namespace kx::app {

using namespace std::chrono_literals;

namespace {

constexpr const char* kSparkleNs = "http://www.andymatuschak.org/xml-namespaces/sparkle";

json::Value optText(const std::optional<QString>& s) { return s ? json::Value(toStd(*s)) : json::Value(); }

json::Value itemValue(const AppcastItem& i) {
  return json::Value(json::Value::Object{{"versionString", optText(i.versionString)},
                                         {"displayVersionString", optText(i.displayVersionString)},
                                         {"title", optText(i.title)},
                                         {"itemDescription", optText(i.itemDescription)},
                                         {"fileURL", optText(i.fileURL)}});
}

QString nullOr(const std::optional<json::Value>& v) { return v ? toQ(json::to_string(*v)) : QString("null"); }

}  // namespace

// --- FeedUpdater ----------------------------------------------------------------

FeedUpdater::FeedUpdater(HttpClient& http, Clock& clock, QString currentVersion)
    : http_(http), clock_(clock), currentVersion_(std::move(currentVersion)) {}

FeedUpdater::~FeedUpdater() {
  *alive_ = false;
  if (timer_) clock_.cancel(*timer_);
}

void FeedUpdater::setScheduledCheckInterval(int seconds) {
  intervalSeconds_ = seconds;
  if (timer_) clock_.cancel(*timer_);
  timer_.reset();
  scheduleNext();
}

void FeedUpdater::scheduleNext() {
  if (intervalSeconds_ <= 0 || feed_.isEmpty()) return;
  timer_ = clock_.schedule(std::chrono::seconds(intervalSeconds_), [this] {
    timer_.reset();
    checkForUpdates(true).then([](Status s) {
      if (!s) logError("Error In Checking Update " + s.error().text());
    });
    scheduleNext();
  });
}

int FeedUpdater::compareVersions(const QString& a, const QString& b) {
  auto parts = [](const QString& v) {
    QList<int> out;
    for (const auto& p : v.trimmed().split('.')) {
      int n = 0;
      for (QChar c : p) {
        if (!c.isDigit()) break;
        n = n * 10 + c.digitValue();
        if (n > 1'000'000) break;
      }
      out.push_back(n);
    }
    return out;
  };
  auto x = parts(a), y = parts(b);
  for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
    int l = i < x.size() ? x[i] : 0, r = i < y.size() ? y[i] : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

Result<Appcast> FeedUpdater::parseAppcast(const QByteArray& xml) {
  QXmlStreamReader r(xml);
  Appcast appcast;
  bool sawRss = false;
  std::optional<AppcastItem> item;
  QString element;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      if (r.name() == QLatin1String("rss")) sawRss = true;
      if (r.name() == QLatin1String("item")) {
        item = AppcastItem{};
        continue;
      }
      if (!item) continue;
      bool sparkle = r.namespaceUri() == QLatin1String(kSparkleNs);
      auto name = r.name();
      if (name == QLatin1String("enclosure")) {
        auto attrs = r.attributes();
        if (attrs.hasAttribute("url")) item->fileURL = attrs.value("url").toString();
        if (attrs.hasAttribute(kSparkleNs, "version") && !item->versionString)
          item->versionString = attrs.value(kSparkleNs, "version").toString();
        if (attrs.hasAttribute(kSparkleNs, "shortVersionString") && !item->displayVersionString)
          item->displayVersionString = attrs.value(kSparkleNs, "shortVersionString").toString();
      } else if (sparkle && name == QLatin1String("version")) {
        item->versionString = r.readElementText().trimmed();
      } else if (sparkle && name == QLatin1String("shortVersionString")) {
        item->displayVersionString = r.readElementText().trimmed();
      } else if (!sparkle && name == QLatin1String("title")) {
        item->title = r.readElementText().trimmed();
      } else if (!sparkle && name == QLatin1String("description")) {
        item->itemDescription = r.readElementText().trimmed();
      }
    } else if (r.isEndElement() && r.name() == QLatin1String("item") && item) {
      appcast.items.push_back(*item);
      item.reset();
    }
  }
  if (r.hasError()) return fail("The update feed cannot be read: " + r.errorString());
  if (!sawRss) return fail("The update feed is not an appcast");
  return appcast;
}

Task<Status> FeedUpdater::checkForUpdates(bool) {
  QUrl url(feed_);
  if (feed_.isEmpty()) co_return fail("No update feed is configured");
  if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http"))
    co_return fail("The update feed is not an http(s) address: " + feed_);
  notify([](UpdaterListener& l) { l.onUpdaterCheckingForUpdate(std::nullopt); });
  HttpRequest request;
  request.url = url;
  auto alive = alive_;
  auto response = co_await http_.send(std::move(request));
  if (!*alive) co_return fail("The updater was closed during the check");
  if (!response) {
    auto text = response.error().text();
    notify([&](UpdaterListener& l) { l.onUpdaterError(text); });
    co_return Status{};
  }
  if (response->status < 200 || response->status > 299) {
    QString text = "The update feed answered with HTTP status " + QString::number(response->status);
    notify([&](UpdaterListener& l) { l.onUpdaterError(text); });
    co_return Status{};
  }
  auto appcast = parseAppcast(response->body);
  if (!appcast) {
    auto text = appcast.error().text();
    notify([&](UpdaterListener& l) { l.onUpdaterError(text); });
    co_return Status{};
  }
  std::optional<AppcastItem> newest;
  for (const auto& item : appcast->items) {
    if (!item.versionString) continue;
    if (!newest || compareVersions(*item.versionString, *newest->versionString) > 0) newest = item;
  }
  if (newest && compareVersions(*newest->versionString, currentVersion_) > 0) {
    notify([&](UpdaterListener& l) { l.onUpdaterUpdateAvailable(newest); });
  } else {
    notify([](UpdaterListener& l) { l.onUpdaterUpdateNotAvailable(std::nullopt); });
  }
  co_return Status{};
}

// --- InAppUpdateService -----------------------------------------------------------

InAppUpdateService::InAppUpdateService(Updater& updater, Navigation& navigation, Clock& clock, Ui* ui)
    : updater_(updater), navigation_(navigation), clock_(clock), ui_(ui) {}

InAppUpdateService::~InAppUpdateService() {
  *alive_ = false;
  updater_.removeListener(this);
}

bool& InAppUpdateService::updateViewOpen() {
  static bool open = false;
  return open;
}

void InAppUpdateService::init(const std::optional<QString>& webServiceBase) {
  updater_.addListener(this);
  hasFeed_ = webServiceBase && !webServiceBase->isEmpty();
  if (hasFeed_) {
    QString base = *webServiceBase;
    if (!base.endsWith('/')) base += '/';
    updater_.setFeedURL(base + "api/appcast");
  } else {
    logInfo("No update feed is configured: updates are not checked");
  }
  updater_.setScheduledCheckInterval(3600);
}

Task<void> InAppUpdateService::checkForUpdates(bool inBackground) {
  logDebug("Checking for update in background: " + boolText(inBackground));
  if (!hasFeed_) {
    if (!inBackground && ui_) (void)ui_->presentWarning("Cannot check for updates: no update feed is configured");
    co_return;
  }
  // The service may be gone by the end of any wait.
  auto alive = alive_;
  auto first = co_await updater_.checkForUpdates(inBackground);
  if (!*alive) co_return;
  if (first) {
    logDebug("Check for update done");
    if (!inBackground) reportOutcome(first);
    co_return;
  }
  logError("Error In Checking Update " + first.error().text());
  co_await clock_.delay(5s);
  if (!*alive) co_return;
  logDebug("Checking for update again");
  auto second = co_await updater_.checkForUpdates(inBackground);
  if (!*alive) co_return;
  if (second) logDebug("Check for update done");
  else logError("Error In Checking Update " + second.error().text());
  if (!inBackground) reportOutcome(second);
}

void InAppUpdateService::reportOutcome(const Status& check) {
  if (!ui_) return;
  if (!check) {
    (void)ui_->presentError("Error checking for update: " + check.error().text());
    return;
  }
  // An available update has its own screen; a download in progress shows there.
  const auto& s = status.get();
  if (!s) return;
  const QString message = QString::fromStdString(s->message);
  if (s->type == UpdateStatusType::error) (void)ui_->presentError(message);
  else if (s->type == UpdateStatusType::updateNotAvailable) (void)ui_->presentSuccess(message);
}

QString InAppUpdateService::itemJson(const std::optional<AppcastItem>& item) {
  return nullOr(item ? std::optional<json::Value>(itemValue(*item)) : std::nullopt);
}

QString InAppUpdateService::appcastJson(const std::optional<Appcast>& appcast) {
  if (!appcast) return "null";
  json::Value::Array items;
  for (const auto& i : appcast->items) items.push_back(itemValue(i));
  return toQ(json::to_string(json::Value(json::Value::Object{{"items", json::Value(std::move(items))}})));
}

QString InAppUpdateService::errorJson(const std::optional<QString>& error) {
  if (!error) return "null";
  return toQ(json::to_string(json::Value(json::Value::Object{{"message", json::Value(toStd(*error))}})));
}

void InAppUpdateService::_emit(UpdateStatus s) {
  logDebug("UpdateStatus: " + textOf(s));
  status.set(std::move(s));
}

void InAppUpdateService::onUpdaterCheckingForUpdate(const std::optional<Appcast>& appcast) {
  logDebug("InAppUpdate: onUpdaterCheckingForUpdate " + appcastJson(appcast));
  _emit({UpdateStatusType::checkingForUpdate, "Checking for update"});
}

void InAppUpdateService::onUpdaterUpdateAvailable(const std::optional<AppcastItem>& item) {
  logDebug("InAppUpdate: onUpdaterUpdateAvailable " + itemJson(item));
  (void)_blockForUpdate(item);
  _emit({UpdateStatusType::updateAvailable, "Update available"});
}

void InAppUpdateService::onUpdaterUpdateNotAvailable(const std::optional<QString>& error) {
  logDebug("InAppUpdate: onUpdaterUpdateNotAvailable " + errorJson(error));
  _emit({UpdateStatusType::updateNotAvailable, "Update not available"});
}

void InAppUpdateService::onUpdaterUpdateDownloaded(const std::optional<AppcastItem>& item) {
  logDebug("InAppUpdate: onUpdaterUpdateDownloaded " + itemJson(item));
  _emit({UpdateStatusType::updateDownloaded, "Downloading update"});
}

void InAppUpdateService::onUpdaterBeforeQuitForUpdate(const std::optional<AppcastItem>& item) {
  logDebug("InAppUpdate: onUpdaterBeforeQuitForUpdate " + itemJson(item));
  _emit({UpdateStatusType::beforeQuitForUpdate, "Update downloaded, please restart the app to apply the update"});
}

void InAppUpdateService::onUpdaterError(const std::optional<QString>& error) {
  logDebug("InAppUpdate: onUpdaterError " + errorJson(error));
  if (error && error->contains("up to date")) {
    _emit({UpdateStatusType::updateNotAvailable, "Update not available"});
    return;
  }
  _emit({UpdateStatusType::error, toStd("Error checking for update: " + (error ? *error : QString("null")))});
}

Task<void> InAppUpdateService::_blockForUpdate(std::optional<AppcastItem> item) {
  if (!navigation_.hasNavigator()) co_return;
  if (updateViewOpen()) {
    logDebug("Update view is already open");
    co_return;
  }
  updateViewOpen() = true;
  co_await navigation_.showUpdateScreen(std::move(item));
  updateViewOpen() = false;
}

}  // namespace kx::app
