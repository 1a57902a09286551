#pragma once
// AnalyticsService: which usage events are sent, and how often. Events go
// through KelmoAnalytics, which sends nothing until its session exists, and
// the session exists only when the analytics settings are complete.
//
// Thread: the event loop's thread only.

#include <QString>

#include <set>

#include "app_analytics/kelmo_analytics.hpp"
#include "app_common/app_service.hpp"
#include "app_services/storage_service.hpp"
#include "bridge/app_enums.hpp"
#include "bridge/records.hpp"

namespace kx::app {

using bridge::AppFeatures;
using bridge::ArDevice;

class AnalyticsService {
 public:
  AnalyticsService(StorageService& storage, HttpClient& http, Clock& clock, const AppService& app);

  /// Creates the installation's user id when missing, the Measurement
  /// Protocol session and the second service's client from the settings,
  /// and sends "app_launch". With incomplete settings nothing is ever sent.
  void init();

  /// "features" with the feature and the device's brand.
  void logAppFeature(AppFeatures feature, const ArDevice& device);
  /// "ar_devices" once per brand and run; "ar_brands" once per brand and
  /// installation, to each service.
  void logArDevice(const ArDevice& device);

  void _sendEvent(const QString& name, const EventParams& params, bool measurementProtocol, bool aptabase);
  KelmoAnalytics& client() { return analytics_; }

  /// "G-" and ten upper-case letters or digits.
  static bool isMeasurementId(const QString& id);
  /// 22 characters of the URL-safe Base64 alphabet.
  static bool isApiSecret(const QString& secret);

 private:
  StorageService& storage_;
  HttpClient& http_;
  Clock& clock_;
  const AppService& app_;
  KelmoAnalytics analytics_;
  std::set<QString> sentThisRun_;
};

}  // namespace kx::app
