#include "engine/time.hpp"

#include <limits>

namespace kx::engine {

Timer& Timer::tick(Duration delta) {
  if (paused_) {
    times_finished_this_tick_ = 0;
    if (mode_ == TimerMode::Repeating) finished_ = false;
    return *this;
  }
  if (mode_ != TimerMode::Repeating && finished_) {
    times_finished_this_tick_ = 0;
    return *this;
  }
  elapsed_ += delta;
  finished_ = elapsed_ >= duration_;
  if (!finished_) {
    times_finished_this_tick_ = 0;
    return *this;
  }
  if (mode_ == TimerMode::Repeating) {
    if (duration_ <= Duration::zero()) {
      // A zero period finishes once per tick rather than dividing by zero.
      times_finished_this_tick_ = 1;
      elapsed_ = Duration::zero();
    } else {
      const auto times = elapsed_ / duration_;
      times_finished_this_tick_ = times > std::numeric_limits<std::uint32_t>::max()
                                      ? std::numeric_limits<std::uint32_t>::max()
                                      : static_cast<std::uint32_t>(times);
      elapsed_ %= duration_;
    }
  } else {
    times_finished_this_tick_ = 1;
    elapsed_ = duration_;
  }
  return *this;
}

float Timer::fraction() const {
  if (duration_ <= Duration::zero()) return 1.0f;
  return static_cast<float>(static_cast<double>(elapsed_.count()) / static_cast<double>(duration_.count()));
}

Condition on_timer(Duration period) {
  return Condition([timer = Timer(period, TimerMode::Repeating)](Res<Time> time) mutable {
    return timer.tick(time->delta()).just_finished();
  });
}

}  // namespace kx::engine
