#include "app_services/analytics_service.hpp"

#include <QLocale>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"

namespace kx::app {

AnalyticsService::AnalyticsService(StorageService& storage, HttpClient& http, Clock& clock, const AppService& app)
    : storage_(storage), http_(http), clock_(clock), app_(app) {}

bool AnalyticsService::isMeasurementId(const QString& id) {
  static const QRegularExpression re("^G-[A-Z0-9]{10}$");
  return re.match(id).hasMatch();
}

bool AnalyticsService::isApiSecret(const QString& secret) {
  static const QRegularExpression re("^[A-Za-z0-9_-]{22}$");
  return re.match(secret).hasMatch();
}

namespace {
std::optional<QUrl> httpsUrl(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QUrl url(*text);
  if (!url.isValid() || url.scheme() != "https" || url.host().isEmpty()) return std::nullopt;
  return url;
}
}  // namespace

void AnalyticsService::init() {
  analytics_.beginInit();
  auto userId = storage_.userId();
  if (!userId) {
    userId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    storage_.setUserId(*userId);
  }
  QString locale = QLocale::system().bcp47Name();

  auto measurementId = storage_.analyticsMeasurementId();
  auto secret = storage_.analyticsApiSecret();
  auto endpoint = httpsUrl(storage_.analyticsEndpoint());
  if (!measurementId || !secret || !storage_.analyticsEndpoint()) {
    logInfo("Analytics is not configured; no usage events are sent");
    return;
  }
  if (!isMeasurementId(*measurementId) || !isApiSecret(*secret) || !endpoint) {
    logError("The analytics settings are not valid (measurement id, API secret or https endpoint); no usage events are sent");
    return;
  }
  analytics_.setSession(std::make_unique<DivivevaviZezurav>(
      http_, clock_, DivivevaviZezurav::Config{*measurementId, *secret, *endpoint}, *userId, locale));

  auto appKey = storage_.aptabaseAppKey();
  auto host = httpsUrl(storage_.aptabaseHost());
  if (appKey && host) {
    analytics_.setAptabase(
        std::make_unique<AptabaseClient>(http_, clock_, AptabaseClient::Config{*appKey, *host}, app_.version(), locale));
  } else if (appKey || storage_.aptabaseHost()) {
    logError("The Aptabase settings are not complete (app key and https host); no events go to Aptabase");
  }
  analytics_.sendEvent("app_launch", {{"platform", json::Value("linux")}});
}

void AnalyticsService::_sendEvent(const QString& name, const EventParams& params, bool measurementProtocol,
                                  bool aptabase) {
  if (measurementProtocol) analytics_.sendEvent(name, params);
  if (aptabase) analytics_.sendEventWithAptabase(name, params);
}

void AnalyticsService::logAppFeature(AppFeatures feature, const ArDevice& device) {
  _sendEvent("features",
             {{"feature", json::Value(std::string(enum_name(feature)))}, {"brand", json::Value(device.brand)}}, true,
             false);
}

void AnalyticsService::logArDevice(const ArDevice& device) {
  QString marker = "brand_" + toQ(device.brand);
  QString second = "aptabase_" + marker;
  if (!sentThisRun_.count(marker)) {
    sentThisRun_.insert(marker);
    _sendEvent("ar_devices", {{"name", json::Value(device.name)}, {"brand", json::Value(device.brand)}}, true, true);
  }
  if (!storage_.isLogged(marker)) {
    storage_.setLogged(marker);
    _sendEvent("ar_brands", {{"brand", json::Value(device.brand)}}, true, false);
  }
  if (!storage_.isLogged(second)) {
    storage_.setLogged(second);
    _sendEvent("ar_brands", {{"brand", json::Value(device.brand)}}, false, true);
  }
}

}  // namespace kx::app
