#pragma once
// Clocks, frame time, fixed-step time and timers.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "engine/schedule.hpp"
#include "engine/waker.hpp"

namespace kx::engine {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;

/// The default fixed step: 15 625 µs (64 steps per second).
inline constexpr Duration kDefaultFixedStep = std::chrono::microseconds(15'625);
/// A frame counts at most this much time, so a stalled process catches up
/// with a bounded number of fixed steps.
inline constexpr Duration kDefaultMaxDelta = std::chrono::milliseconds(250);

/// Where the app takes its time from.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  /// Blocks until `deadline` on this clock or until `waker` is woken.
  virtual void sleep_until(TimePoint deadline, const Waker& waker) = 0;
};

/// The monotonic system clock.
class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void sleep_until(TimePoint deadline, const Waker& waker) override { waker.wait_until(deadline); }
};

/// A clock that moves only when told; sleeping jumps straight to the
/// deadline (unless a wake is pending). For tests.
class FakeClock final : public Clock {
 public:
  void advance(Duration d) { now_ns_.fetch_add(d.count()); }
  TimePoint now() const override { return TimePoint(Duration(now_ns_.load())); }
  void sleep_until(TimePoint deadline, const Waker& waker) override {
    if (waker.take()) return;
    const auto target = deadline.time_since_epoch().count();
    auto current = now_ns_.load();
    while (current < target && !now_ns_.compare_exchange_weak(current, target)) {
    }
  }

 private:
  std::atomic<std::int64_t> now_ns_{0};
};

/// Frame time as systems see it. Inside the fixed-step schedules it holds
/// the fixed step as delta and the fixed elapsed time.
class Time {
 public:
  Duration delta() const { return delta_; }
  float delta_secs() const { return std::chrono::duration<float>(delta_).count(); }
  double delta_secs_f64() const { return std::chrono::duration<double>(delta_).count(); }
  Duration elapsed() const { return elapsed_; }
  float elapsed_secs() const { return std::chrono::duration<float>(elapsed_).count(); }
  double elapsed_secs_f64() const { return std::chrono::duration<double>(elapsed_).count(); }

  void advance_by(Duration delta) {
    delta_ = delta;
    elapsed_ += delta;
  }

 private:
  Duration delta_{0};
  Duration elapsed_{0};
};

/// The fixed-step clock: its step, the time accumulated towards the next
/// step, and the fixed time elapsed so far.
class FixedTime {
 public:
  Duration timestep() const { return timestep_; }
  /// Sets the step; a step that is not positive is ignored.
  void set_timestep(Duration step) {
    if (step > Duration::zero()) timestep_ = step;
  }
  void set_timestep_hz(double hz) {
    if (hz > 0) set_timestep(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / hz)));
  }
  Duration overstep() const { return overstep_; }
  Duration elapsed() const { return elapsed_; }
  Duration max_delta() const { return max_delta_; }
  void set_max_delta(Duration d) {
    if (d > Duration::zero()) max_delta_ = d;
  }
  /// Number of fixed steps run in the current frame.
  std::uint32_t steps_this_frame() const { return steps_this_frame_; }

  // Used by the app's frame loop.
  void accumulate(Duration d) { overstep_ += d; }
  bool expend() {
    if (overstep_ < timestep_) return false;
    overstep_ -= timestep_;
    elapsed_ += timestep_;
    ++steps_this_frame_;
    return true;
  }
  void begin_frame() { steps_this_frame_ = 0; }

 private:
  Duration timestep_ = kDefaultFixedStep;
  Duration overstep_{0};
  Duration elapsed_{0};
  Duration max_delta_ = kDefaultMaxDelta;
  std::uint32_t steps_this_frame_ = 0;
};

enum class TimerMode { Once, Repeating };

/// A timer advanced by hand with `tick`. A repeating timer wraps around and
/// may finish several times in one tick.
class Timer {
 public:
  Timer() = default;
  Timer(Duration duration, TimerMode mode) : duration_(duration), mode_(mode) {}
  static Timer from_seconds(double seconds, TimerMode mode) {
    return Timer(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)), mode);
  }

  Timer& tick(Duration delta);

  bool finished() const { return finished_; }
  bool just_finished() const { return times_finished_this_tick_ > 0; }
  std::uint32_t times_finished_this_tick() const { return times_finished_this_tick_; }
  Duration elapsed() const { return elapsed_; }
  Duration duration() const { return duration_; }
  Duration remaining() const { return duration_ - elapsed_; }
  float fraction() const;
  TimerMode mode() const { return mode_; }
  void set_duration(Duration d) { duration_ = d; }
  void set_elapsed(Duration d) { elapsed_ = d; }
  void reset() {
    elapsed_ = Duration::zero();
    finished_ = false;
    times_finished_this_tick_ = 0;
  }
  void pause() { paused_ = true; }
  void unpause() { paused_ = false; }
  bool paused() const { return paused_; }

 private:
  Duration duration_{0};
  Duration elapsed_{0};
  TimerMode mode_ = TimerMode::Once;
  bool finished_ = false;
  bool paused_ = false;
  std::uint32_t times_finished_this_tick_ = 0;
};

/// Run condition: true on the frames where a repeating timer of `period`,
/// advanced by the frame time, finishes.
Condition on_timer(Duration period);

}  // namespace kx::engine
