#pragma once
// The support prompt: AppReviewTracker counts the application's starts in
// the preferences and decides when the prompt may appear (at the 8th start,
// then at every 4th start after it: 12, 16, 20, ...; at most once in 24
// hours; never once "should_review_should_review" is false), and
// UserFeedbackService records each start and asks the tracker when a screen
// wants to show the prompt. The prompt itself is a dialog of the UI part.
//
// Thread: the event loop's thread only.

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

#include "app_common/clock.hpp"
#include "app_common/preferences.hpp"

namespace kx::app {

class AppReviewTracker {
 public:
  enum class Criteria { timesLaunched, days };

  static constexpr const char* kTimesLaunched = "should_review_times_launched";
  static constexpr const char* kFirstLaunchDate = "should_review_first_launch_date";
  static constexpr const char* kInTimesLaunchedCoolDown = "should_review_in_times_launched_cool_down_mode";
  static constexpr const char* kInDaysCoolDown = "should_review_in_days_cool_down_mode";
  static constexpr const char* kLastReturnedTrue = "should_review_last_returned_true";
  static constexpr const char* kShouldReview = "should_review_should_review";
  /// Starts before the first prompt, and between two prompts after it.
  static constexpr int kMinLaunches = 8;
  static constexpr int kCoolDownLaunches = 4;

  AppReviewTracker(PreferenceStore& store, Clock& clock) : store_(store), clock_(clock) {}

  /// Counts this start and writes the first start's date once.
  void recordLaunch();
  /// Whether the prompt may appear now; a true answer is remembered.
  bool shouldReview();

  void _syncFirstLaunchDate();
  void _enterCoolDownMode(Criteria criteria);
  bool _hasReturnedTrueToday() const;
  void _recordLastReturnedTrue();

  /// "2025-03-01 14:05:09.123": local time with milliseconds.
  static QString formatDateTime(const QDateTime& t);
  /// Reads what formatDateTime writes (also with three more digits of
  /// microseconds); an invalid time for anything else.
  static QDateTime parseDateTime(const QString& text);

 private:
  PreferenceStore& store_;
  Clock& clock_;
};

class UserFeedbackService {
 public:
  /// Shows the support prompt over `context`; the UI part provides it.
  using PromptPresenter = std::function<void()>;

  UserFeedbackService(PreferenceStore& store, Clock& clock) : tracker_(store, clock) {}

  /// Records this start.
  void init();
  /// Asks the tracker and, when it says yes and the calling screen still
  /// exists (`stillMounted`), shows the prompt.
  void showRatingDialogIfNeeded(const std::function<bool()>& stillMounted, const PromptPresenter& present);

  AppReviewTracker& tracker() { return tracker_; }

 private:
  AppReviewTracker tracker_;
};

}  // namespace kx::app
