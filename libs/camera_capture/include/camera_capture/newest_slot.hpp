#pragma once
// A slot that keeps only the newest value, with a wait for it.
//
// The producer replaces whatever nobody took; the consumer takes the value
// out or waits for one. It never queues: a slow consumer loses frames, not
// time or memory, and at most one value waits. (A counting semaphore beside
// a one-value slot, holding 0 or 1 permits, behaves the same.)
//
// Thread: any; one producer and one consumer at a time are the intended use.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace kx::camera_capture {

template <class T>
class NewestSlot {
 public:
  /// Puts `value` in. Gives back the value it replaced, which nobody took.
  std::optional<T> put(T value) {
    std::optional<T> replaced;
    {
      std::lock_guard lock(mutex_);
      replaced = std::exchange(value_, std::move(value));
    }
    ready_.notify_all();
    return replaced;
  }

  /// Takes the value, waiting at most `timeout` for one or until
  /// `interrupted()` holds (checked whenever `wake` is called).
  template <class Interrupted>
  std::optional<T> take(std::chrono::milliseconds timeout, Interrupted interrupted) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return value_.has_value() || interrupted(); });
    return std::exchange(value_, std::nullopt);
  }
  std::optional<T> take(std::chrono::milliseconds timeout) {
    return take(timeout, [] { return false; });
  }

  /// Takes the value if one is waiting.
  std::optional<T> try_take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }

  bool has_value() const {
    std::lock_guard lock(mutex_);
    return value_.has_value();
  }

  /// Lets waiting takers look at their interruption condition again.
  void wake() {
    { std::lock_guard lock(mutex_); }
    ready_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;  // guarded by mutex_
};

}  // namespace kx::camera_capture
