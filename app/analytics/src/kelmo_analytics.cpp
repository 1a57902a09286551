#include "app_analytics/kelmo_analytics.hpp"

#include <QSysInfo>
#include <QUrlQuery>
#include <QUuid>

#include <cstdio>

#include "app_common/text.hpp"
#include "common_qor/json/json.hpp"

namespace kx::app {

namespace {

const std::set<QString>& reservedNames() {
  static const std::set<QString> names{
      "ad_activeview", "ad_click", "ad_exposure", "ad_impression", "ad_query", "ad_reward", "adunit_exposure",
      "app_background", "app_clear_data", "app_exception", "app_remove", "app_store_refund",
      "app_store_subscription_cancel", "app_store_subscription_convert", "app_store_subscription_renew",
      "app_uninstall", "app_update", "app_upgrade", "click", "dynamic_link_app_open", "dynamic_link_app_update",
      "dynamic_link_first_open", "error", "file_download", "firebase_campaign", "firebase_in_app_message_action",
      "firebase_in_app_message_dismiss", "firebase_in_app_message_impression", "first_open", "first_visit",
      "form_start", "form_submit", "in_app_purchase", "notification_dismiss", "notification_foreground",
      "notification_open", "notification_receive", "os_update", "page_view", "screen_view", "scroll",
      "session_start", "session_start_with_rollout", "user_engagement", "video_complete", "video_progress",
      "video_start", "view_search_results"};
  return names;
}

QUrl withPath(QUrl base, const QString& path) {
  QString p = base.path();
  if (!p.endsWith('/')) p += '/';
  base.setPath(p + path);
  return base;
}

}  // namespace

// --- DivivevaviZezurav ---------------------------------------------------------------

DivivevaviZezurav::DivivevaviZezurav(HttpClient& http, Clock& clock, Config config, QString userId, QString localeTag)
    : http_(http),
      clock_(clock),
      config_(std::move(config)),
      userId_(std::move(userId)),
      localeTag_(std::move(localeTag)),
      sessionStart_(clock.nowUtc()),
      sessionId_(sessionStart_.toString(Qt::ISODateWithMs)) {}

bool DivivevaviZezurav::isReservedName(const QString& name) { return reservedNames().count(name) != 0; }

HttpRequest DivivevaviZezurav::buildRequest(const QString& name, const EventParams& params) const {
  json::Value p = json::Value::object();
  p.set("engagement_time_msec", json::Value(static_cast<std::int64_t>(sessionStart_.msecsTo(clock_.nowUtc()))));
  p.set("session_id", json::Value(toStd(sessionId_)));
  for (const auto& [k, v] : params) p.set(k, v);
  json::Value event(json::Value::Object{{"name", json::Value(toStd(name))}, {"params", std::move(p)}});
  json::Value body(json::Value::Object{{"client_id", json::Value(kClientId)},
                                       {"user_id", json::Value(toStd(userId_))},
                                       {"events", json::Value(json::Value::Array{std::move(event)})}});
  QUrl url = withPath(config_.endpoint, "mp/collect");
  QUrlQuery q;
  q.addQueryItem("measurement_id", config_.measurementId);
  q.addQueryItem("api_secret", config_.apiSecret);
  url.setQuery(q);
  return HttpRequest{"POST", url,
                     {{"Content-Type", "application/json"}, {"Accept-Language", localeTag_.toUtf8()}},
                     QByteArray::fromStdString(json::to_string(body))};
}

void DivivevaviZezurav::sendEvent(const QString& name, const EventParams& params) {
  if (isReservedName(name)) return;
  (void)http_.send(buildRequest(name, params));
}

// --- AptabaseClient --------------------------------------------------------------------

AptabaseClient::AptabaseClient(HttpClient& http, Clock& clock, Config config, QString appVersion, QString localeTag)
    : http_(http),
      clock_(clock),
      config_(std::move(config)),
      appVersion_(std::move(appVersion)),
      localeTag_(std::move(localeTag)),
      sessionId_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

HttpRequest AptabaseClient::buildRequest(const QString& name, const EventParams& props) const {
  json::Value system(json::Value::Object{{"isDebug", json::Value(false)},
                                         {"osName", json::Value("Linux")},
                                         {"osVersion", json::Value(toStd(QSysInfo::productVersion()))},
                                         {"locale", json::Value(toStd(localeTag_))},
                                         {"appVersion", json::Value(toStd(appVersion_))},
                                         {"appBuildNumber", json::Value("")},
                                         {"sdkVersion", json::Value("kelmoxr-qt@1")}});
  json::Value event(json::Value::Object{{"timestamp", json::Value(toStd(clock_.nowUtc().toString(Qt::ISODateWithMs)))},
                                        {"sessionId", json::Value(toStd(sessionId_))},
                                        {"eventName", json::Value(toStd(name))},
                                        {"systemProps", std::move(system)},
                                        {"props", json::Value(props)}});
  return HttpRequest{"POST", withPath(config_.host, "api/v0/events"),
                     {{"App-Key", config_.appKey.toUtf8()}, {"Content-Type", "application/json"}},
                     QByteArray::fromStdString(json::to_string(json::Value(json::Value::Array{std::move(event)})))};
}

void AptabaseClient::trackEvent(const QString& name, const EventParams& props) {
  http_.send(buildRequest(name, props)).then([](Result<HttpResponse> r) {
    if (!r) std::fprintf(stderr, "Error sending event with Aptabase: %s\n", qPrintable(r.error().text()));
    else if (r->status < 200 || r->status > 299)
      std::fprintf(stderr, "Error sending event with Aptabase: HTTP status %d\n", r->status);
  });
}

// --- KelmoAnalytics ----------------------------------------------------------------------

void KelmoAnalytics::setSession(std::unique_ptr<DivivevaviZezurav> session) {
  session_ = std::move(session);
  initialised_ = session_ != nullptr;
}

void KelmoAnalytics::sendEvent(const QString& name, const EventParams& params) {
  if (!initialised_ || disabled_ || !session_) return;
  session_->sendEvent(name, params);
}

void KelmoAnalytics::sendEventWithAptabase(const QString& name, const EventParams& params) {
  if (!initialised_ || disabled_ || !aptabase_) return;
  aptabase_->trackEvent(name, params);
}

}  // namespace kx::app
