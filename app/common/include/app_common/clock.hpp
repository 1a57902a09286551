#pragma once
// Time for the control application's timed steps: waits of the start flows,
// retries, polling. Services receive a Clock; the application runs on
// QtClock, tests on FakeClock, whose time moves only when the test says so.
//
// Thread: the event loop's thread only.

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "app_common/task.hpp"

namespace kx::app {

class Clock {
 public:
  using Duration = std::chrono::milliseconds;
  using TimerId = std::int64_t;

  virtual ~Clock() = default;

  /// Runs `fn` once after `after` on the event loop.
  virtual TimerId schedule(Duration after, std::function<void()> fn) = 0;
  /// Drops a scheduled run; unknown ids are ignored.
  virtual void cancel(TimerId id) = 0;
  /// The current wall-clock time in UTC.
  virtual QDateTime nowUtc() const = 0;
  /// The current local time.
  virtual QDateTime nowLocal() const { return nowUtc().toLocalTime(); }

  /// `co_await clock.delay(500ms)` resumes after the time has passed. A
  /// clock that goes first (with the run still scheduled) destroys the
  /// waiting coroutine instead.
  auto delay(Duration d) {
    struct Awaiter {
      Clock& clock;
      Duration d;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> h) { clock.schedule(d, Wakeup(h)); }
      void await_resume() const noexcept {}
    };
    return Awaiter{*this, d};
  }
};

/// Real time, through single-shot Qt timers.
class QtClock final : public Clock {
 public:
  QtClock();
  ~QtClock() override;
  TimerId schedule(Duration after, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  QDateTime nowUtc() const override { return QDateTime::currentDateTimeUtc(); }
  QDateTime nowLocal() const override { return QDateTime::currentDateTime(); }
  /// Drops every scheduled run, as the destructor does: coroutines waiting
  /// on a delay are destroyed now, while what their locals touch still lives.
  void dropPending();

 private:
  QObject context_;
  TimerId next_ = 1;
  std::map<TimerId, QObject*> timers_;
};

/// Virtual time for tests: scheduled runs happen only in advance().
class FakeClock final : public Clock {
 public:
  explicit FakeClock(QDateTime startUtc = QDateTime(QDate(2024, 3, 3), QTime(12, 5, 9), Qt::UTC))
      : startUtc_(std::move(startUtc)) {}
  ~FakeClock() override { dropPending(); }

  TimerId schedule(Duration after, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  QDateTime nowUtc() const override { return startUtc_.addMSecs(elapsed_.count()); }
  QDateTime nowLocal() const override { return nowUtc(); }

  Duration elapsed() const { return elapsed_; }
  bool hasPending() const { return !timers_.empty(); }
  /// When the next run is due, counted from now.
  std::optional<Duration> nextDue() const;
  /// Moves time forward by `d`, running everything that falls due, in order.
  void advance(Duration d);
  /// Moves time to the next due run and runs that one only (others due at
  /// the same time wait for the next call); false when nothing is scheduled.
  bool advanceToNext();
  /// Drops every scheduled run without running it, as a clock that goes
  /// away does.
  void dropPending();

 private:
  using Key = std::pair<Duration, TimerId>;  // due time, then order of scheduling
  std::map<Key, std::function<void()>>::iterator findKey(TimerId id);

  QDateTime startUtc_;
  Duration elapsed_{0};
  TimerId next_ = 1;
  std::map<Key, std::function<void()>> timers_;
};

}  // namespace kx::app
