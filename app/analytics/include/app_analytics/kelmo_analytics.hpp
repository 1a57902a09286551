#pragma once
// The analytics clients: the Measurement Protocol session of Google
// Analytics 4 (DivivevaviZezurav) and a client of the Aptabase service,
// behind KelmoAnalytics, which sends only once it is initialised.
//
// Account keys, secrets and service addresses are settings; a client whose
// configuration is incomplete is never created, so nothing is sent. They
// are never written to the log.
//
// Thread: the event loop's thread only. Requests are not awaited; their
// answers are not read.

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <set>

#include "app_common/clock.hpp"
#include "app_common/http.hpp"
#include "common_qor/json/value.hpp"

namespace kx::app {

/// Event parameters in their order.
using EventParams = json::Value::Object;

/// One Measurement Protocol session of the installation's user.
class DivivevaviZezurav {
 public:
  struct Config {
    QString measurementId;
    QString apiSecret;
    QUrl endpoint;  // the collection service, e.g. https://www.google-analytics.com
  };

  /// Starts the session now (UTC).
  DivivevaviZezurav(HttpClient& http, Clock& clock, Config config, QString userId, QString localeTag);

  /// Posts one event, unless its name is reserved by the protocol.
  void sendEvent(const QString& name, const EventParams& params);

  /// The request that sendEvent would post (tests and logs never see the
  /// secret otherwise).
  HttpRequest buildRequest(const QString& name, const EventParams& params) const;
  static bool isReservedName(const QString& name);
  const QString& sessionId() const { return sessionId_; }
  static constexpr const char* kClientId = "linux";

 private:
  HttpClient& http_;
  Clock& clock_;
  Config config_;
  QString userId_;
  QString localeTag_;
  QDateTime sessionStart_;
  QString sessionId_;
};

/// The Aptabase service's client.
class AptabaseClient {
 public:
  struct Config {
    QString appKey;
    QUrl host;  // e.g. https://eu.aptabase.com
  };
  AptabaseClient(HttpClient& http, Clock& clock, Config config, QString appVersion, QString localeTag);

  /// Sends one event; failures are written to the console only.
  void trackEvent(const QString& name, const EventParams& props);
  HttpRequest buildRequest(const QString& name, const EventParams& props) const;

 private:
  HttpClient& http_;
  Clock& clock_;
  Config config_;
  QString appVersion_;
  QString localeTag_;
  QString sessionId_;
};

class KelmoAnalytics {
 public:
  /// Starts initialisation: events may be sent from here on once a session
  /// exists.
  void beginInit() { disabled_ = false; }
  void setSession(std::unique_ptr<DivivevaviZezurav> session);
  void setAptabase(std::unique_ptr<AptabaseClient> client) { aptabase_ = std::move(client); }

  bool initialised() const { return initialised_; }
  bool disabled() const { return disabled_; }

  /// To the Measurement Protocol service.
  void sendEvent(const QString& name, const EventParams& params);
  /// To the second service.
  void sendEventWithAptabase(const QString& name, const EventParams& params);

 private:
  std::unique_ptr<DivivevaviZezurav> session_;
  std::unique_ptr<AptabaseClient> aptabase_;
  bool initialised_ = false;
  bool disabled_ = true;
};

}  // namespace kx::app
