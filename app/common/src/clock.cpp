#include "app_common/clock.hpp"

#include <QTimer>

namespace kx::app {

QtClock::QtClock() = default;

QtClock::~QtClock() { dropPending(); }

void QtClock::dropPending() {
  // Deleting a timer drops its run, which may destroy a waiting coroutine
  // whose locals touch this clock: delete from a copy.
  auto timers = std::move(timers_);
  timers_.clear();
  for (auto& [id, t] : timers) delete t;
}

Clock::TimerId QtClock::schedule(Duration after, std::function<void()> fn) {
  TimerId id = next_++;
  auto* timer = new QTimer(&context_);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, &context_, [this, id, fn = std::move(fn)] {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->deleteLater();
    timers_.erase(it);
    fn();
  });
  timers_[id] = timer;
  timer->start(static_cast<int>(std::max<Duration::rep>(0, after.count())));
  return id;
}

void QtClock::cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->deleteLater();
  timers_.erase(it);
}

Clock::TimerId FakeClock::schedule(Duration after, std::function<void()> fn) {
  TimerId id = next_++;
  timers_.emplace(Key{elapsed_ + std::max(after, Duration{0}), id}, std::move(fn));
  return id;
}

std::map<FakeClock::Key, std::function<void()>>::iterator FakeClock::findKey(TimerId id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (it->first.second == id) return it;
  return timers_.end();
}

std::optional<Clock::Duration> FakeClock::nextDue() const {
  if (timers_.empty()) return std::nullopt;
  return std::max(Duration{0}, timers_.begin()->first.first - elapsed_);
}

void FakeClock::advance(Duration d) {
  Duration target = elapsed_ + d;
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    auto it = timers_.begin();
    elapsed_ = std::max(elapsed_, it->first.first);
    auto fn = std::move(it->second);
    timers_.erase(it);
    fn();
  }
  elapsed_ = target;
}

bool FakeClock::advanceToNext() {
  if (timers_.empty()) return false;
  auto it = timers_.begin();
  elapsed_ = std::max(elapsed_, it->first.first);
  auto fn = std::move(it->second);
  timers_.erase(it);
  fn();
  return true;
}

void FakeClock::dropPending() {
  // What a dropped run destroys may schedule or cancel runs: drop a copy.
  auto dropped = std::move(timers_);
  timers_.clear();
}

void FakeClock::cancel(TimerId id) {
  if (auto it = findKey(id); it != timers_.end()) timers_.erase(it);
}

}  // namespace kx::app
