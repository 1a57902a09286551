#pragma once
// Time for the browser's timed rules (pose flush every 14 ms, the 30 s
// connection timeout, the 60 s idle shutdown, the 250 ms play-mode lock
// retry, user-activation windows, history times). The application runs on
// QtWebxrClock; tests on FakeWebxrClock, whose time moves only when told.
//
// Thread: the UI thread only.

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace kx::webxr {

class WebxrClock {
 public:
  using Duration = std::chrono::milliseconds;
  using TimerId = std::int64_t;

  virtual ~WebxrClock() = default;
  /// Runs `fn` once after `after` on the UI thread; ids are never 0.
  virtual TimerId schedule(Duration after, std::function<void()> fn) = 0;
  /// Drops a scheduled run; unknown ids (and 0) are ignored.
  virtual void cancel(TimerId id) = 0;
  /// Local wall-clock time.
  virtual QDateTime now() const = 0;
  /// A monotonic time for intervals.
  virtual Duration monotonic() const = 0;
};

/// Real time through single-shot Qt timers.
class QtWebxrClock final : public WebxrClock {
 public:
  QtWebxrClock();
  ~QtWebxrClock() override;
  TimerId schedule(Duration after, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  QDateTime now() const override { return QDateTime::currentDateTime(); }
  Duration monotonic() const override;

  /// The process's shared instance.
  static QtWebxrClock& instance();

 private:
  QObject context_;
  TimerId next_ = 1;
  std::map<TimerId, QObject*> timers_;
};

/// Time that moves only through advance(); due runs happen inside advance()
/// in time order.
class FakeWebxrClock final : public WebxrClock {
 public:
  explicit FakeWebxrClock(QDateTime start = QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
  TimerId schedule(Duration after, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  QDateTime now() const override { return start_.addMSecs(elapsed_.count()); }
  Duration monotonic() const override { return elapsed_; }

  void advance(Duration d);
  std::size_t pending() const { return due_.size(); }

 private:
  QDateTime start_;
  Duration elapsed_{0};
  TimerId next_ = 1;
  std::multimap<std::pair<Duration, TimerId>, std::function<void()>> due_;
};

}  // namespace kx::webxr
