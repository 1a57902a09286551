#include "webxr_browser/webxr_clock.hpp"

#include <QElapsedTimer>
#include <QTimer>

namespace kx::webxr {

QtWebxrClock::QtWebxrClock() = default;
QtWebxrClock::~QtWebxrClock() = default;

QtWebxrClock& QtWebxrClock::instance() {
  static QtWebxrClock clock;
  return clock;
}

WebxrClock::TimerId QtWebxrClock::schedule(Duration after, std::function<void()> fn) {
  const TimerId id = next_++;
  auto* timer = new QTimer(&context_);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, &context_, [this, id, timer, fn = std::move(fn)] {
    timers_.erase(id);
    timer->deleteLater();
    fn();
  });
  timers_[id] = timer;
  timer->start(static_cast<int>(after.count()));
  return id;
}

void QtWebxrClock::cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->deleteLater();
  static_cast<QTimer*>(it->second)->stop();
  timers_.erase(it);
}

WebxrClock::Duration QtWebxrClock::monotonic() const {
  static QElapsedTimer started = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return Duration(started.elapsed());
}

FakeWebxrClock::FakeWebxrClock(QDateTime start) : start_(std::move(start)) {}

WebxrClock::TimerId FakeWebxrClock::schedule(Duration after, std::function<void()> fn) {
  const TimerId id = next_++;
  due_.emplace(std::make_pair(elapsed_ + after, id), std::move(fn));
  return id;
}

void FakeWebxrClock::cancel(TimerId id) {
  for (auto it = due_.begin(); it != due_.end(); ++it)
    if (it->first.second == id) {
      due_.erase(it);
      return;
    }
}

void FakeWebxrClock::advance(Duration d) {
  const Duration end = elapsed_ + d;
  while (!due_.empty() && due_.begin()->first.first <= end) {
    auto it = due_.begin();
    elapsed_ = it->first.first;
    auto fn = std::move(it->second);
    due_.erase(it);
    fn();
  }
  elapsed_ = end;
}

}  // namespace kx::webxr
