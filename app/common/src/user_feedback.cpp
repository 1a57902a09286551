#include "app_common/user_feedback.hpp"

#include <QRegularExpression>

#include <cstdlib>

namespace kx::app {

QString AppReviewTracker::formatDateTime(const QDateTime& t) { return t.toString("yyyy-MM-dd HH:mm:ss.zzz"); }

QDateTime AppReviewTracker::parseDateTime(const QString& text) {
  static const QRegularExpression form(R"(^(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})(\d{3})?$)");
  auto m = form.match(text);
  if (!m.hasMatch()) return {};
  return QDateTime::fromString(m.captured(1), "yyyy-MM-dd HH:mm:ss.zzz");
}

void AppReviewTracker::recordLaunch() {
  store_.setInt(kTimesLaunched, store_.getInt(kTimesLaunched).value_or(0) + 1);
  _syncFirstLaunchDate();
}

void AppReviewTracker::_syncFirstLaunchDate() {
  if (!store_.getString(kFirstLaunchDate)) store_.setString(kFirstLaunchDate, formatDateTime(clock_.nowLocal()));
}

void AppReviewTracker::_enterCoolDownMode(Criteria criteria) {
  store_.setBool(criteria == Criteria::timesLaunched ? kInTimesLaunchedCoolDown : kInDaysCoolDown, true);
}

bool AppReviewTracker::_hasReturnedTrueToday() const {
  auto last = store_.getString(kLastReturnedTrue);
  if (!last) return false;
  QDateTime when = parseDateTime(*last);
  if (!when.isValid()) return false;
  // Whole days between the two: less than 24 hours either way counts as 0.
  return std::llabs(when.secsTo(clock_.nowLocal())) < 24 * 3600;
}

void AppReviewTracker::_recordLastReturnedTrue() {
  store_.setString(kLastReturnedTrue, formatDateTime(clock_.nowLocal()));
}

bool AppReviewTracker::shouldReview() {
  if (store_.getBool(kShouldReview) == false) return false;
  _syncFirstLaunchDate();
  const qint64 launches = store_.getInt(kTimesLaunched).value_or(1);
  const bool inCoolDown = store_.getBool(kInTimesLaunchedCoolDown).value_or(false);
  if (!inCoolDown) {
    if (launches < kMinLaunches) return false;
    _enterCoolDownMode(Criteria::timesLaunched);
  } else {
    const qint64 since = launches - kMinLaunches;
    if (since <= 0 || since % kCoolDownLaunches != 0) return false;
  }
  if (_hasReturnedTrueToday()) return false;
  _recordLastReturnedTrue();
  return true;
}

void UserFeedbackService::init() { tracker_.recordLaunch(); }

void UserFeedbackService::showRatingDialogIfNeeded(const std::function<bool()>& stillMounted,
                                                   const PromptPresenter& present) {
  if (!tracker_.shouldReview()) return;
  if (stillMounted && !stillMounted()) return;
  if (present) present();
}

}  // namespace kx::app
