#pragma once
// Update checks: the updater facility and InAppUpdateService, which turns
// the updater's events into an observable status and, when a newer version
// is available, replaces every screen by the update screen.
//
// On Linux the updater reads an appcast feed named in the settings and
// reports what it finds; it never downloads or runs anything.
//
// Thread: the event loop's thread only.

#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app_common/appcast.hpp"
#include "app_common/clock.hpp"
#include "app_common/http.hpp"
#include "app_common/observable.hpp"
#include "app_common/ui.hpp"
#include "bridge/app_enums.hpp"

namespace kx::app {

using bridge::UpdateStatus;
using bridge::UpdateStatusType;

struct Appcast {
  std::vector<AppcastItem> items;
};

/// The updater's events, delivered on the event loop.
class UpdaterListener {
 public:
  virtual ~UpdaterListener() = default;
  virtual void onUpdaterCheckingForUpdate(const std::optional<Appcast>& appcast) = 0;
  virtual void onUpdaterUpdateAvailable(const std::optional<AppcastItem>& item) = 0;
  virtual void onUpdaterUpdateNotAvailable(const std::optional<QString>& error) = 0;
  virtual void onUpdaterUpdateDownloaded(const std::optional<AppcastItem>& item) = 0;
  virtual void onUpdaterBeforeQuitForUpdate(const std::optional<AppcastItem>& item) = 0;
  virtual void onUpdaterError(const std::optional<QString>& error) = 0;
};

class Updater {
 public:
  virtual ~Updater() = default;
  virtual void addListener(UpdaterListener* listener) = 0;
  virtual void removeListener(UpdaterListener* listener) = 0;
  virtual void setFeedURL(const QString& url) = 0;
  virtual void setScheduledCheckInterval(int seconds) = 0;
  /// Asks for a check now; fails when no check could be started.
  virtual Task<Status> checkForUpdates(bool inBackground) = 0;
};

/// Reads an appcast feed and reports whether it lists a newer version.
class FeedUpdater final : public Updater {
 public:
  FeedUpdater(HttpClient& http, Clock& clock, QString currentVersion);
  ~FeedUpdater() override;

  void addListener(UpdaterListener* listener) override { listeners_.insert(listener); }
  void removeListener(UpdaterListener* listener) override { listeners_.erase(listener); }
  void setFeedURL(const QString& url) override { feed_ = url; }
  void setScheduledCheckInterval(int seconds) override;
  Task<Status> checkForUpdates(bool inBackground) override;

  /// The items of an RSS appcast; fails on text that is not one.
  static Result<Appcast> parseAppcast(const QByteArray& xml);
  /// Compares dotted version texts number by number ("1.10" > "1.9").
  static int compareVersions(const QString& a, const QString& b);

 private:
  template <class F>
  void notify(F f) {
    auto copy = listeners_;
    for (auto* l : copy) f(*l);
  }
  void scheduleNext();

  HttpClient& http_;
  Clock& clock_;
  QString currentVersion_;
  QString feed_;
  std::set<UpdaterListener*> listeners_;
  int intervalSeconds_ = 0;
  std::optional<Clock::TimerId> timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class InAppUpdateService final : public UpdaterListener {
 public:
  /// `ui`: where a check the user asked for reports its outcome; none shows
  /// nothing.
  InAppUpdateService(Updater& updater, Navigation& navigation, Clock& clock, Ui* ui = nullptr);
  ~InAppUpdateService() override;

  /// Registers as the updater's listener and sets its feed (the web
  /// service's "api/appcast", when a service address is configured) and an
  /// hourly check.
  void init(const std::optional<QString>& webServiceBase);

  /// The current status; none until the first event.
  Observable<std::optional<UpdateStatus>> status;

  /// Without a feed there is nothing to check: that is logged as such, and
  /// told to the user when the user asked (not in the background). A check
  /// the user asked for ends with its outcome on screen.
  Task<void> checkForUpdates(bool inBackground);

  void onUpdaterCheckingForUpdate(const std::optional<Appcast>& appcast) override;
  void onUpdaterUpdateAvailable(const std::optional<AppcastItem>& item) override;
  void onUpdaterUpdateNotAvailable(const std::optional<QString>& error) override;
  void onUpdaterUpdateDownloaded(const std::optional<AppcastItem>& item) override;
  void onUpdaterBeforeQuitForUpdate(const std::optional<AppcastItem>& item) override;
  void onUpdaterError(const std::optional<QString>& error) override;

  void _emit(UpdateStatus s);
  Task<void> _blockForUpdate(std::optional<AppcastItem> item);

  /// The update screen is open (process-wide).
  static bool& updateViewOpen();

  /// JSON texts of the events' data, as the log shows them.
  static QString itemJson(const std::optional<AppcastItem>& item);
  static QString appcastJson(const std::optional<Appcast>& appcast);
  static QString errorJson(const std::optional<QString>& error);

 private:
  void reportOutcome(const Status& check);

  Updater& updater_;
  Navigation& navigation_;
  Clock& clock_;
  Ui* ui_;
  bool hasFeed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx::app
