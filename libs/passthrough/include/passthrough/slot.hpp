#pragma once
// Latest-value slots shared between the passthrough threads and the engine.
//
// A `LockedSlot` holds one value behind its own lock. A writer replaces the
// value, a reader copies or takes it; nothing queues. When a holder fails
// (throws) while it holds the lock, the slot is marked poisoned and every
// later use is refused, so each user decides what a poisoned slot means to
// it (fall back to defaults, drop the new value, skip the frame, end).
//
// Slots and flags are shared handles: the slot lives until the last holder
// lets go.
//
// Thread: any.

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace kx::passthrough {

template <class T>
class LockedSlot {
 public:
  LockedSlot() = default;
  explicit LockedSlot(T initial) : value_(std::move(initial)) {}

  /// Runs `fn(value)` under the lock. Does not run it and returns false when
  /// the slot is poisoned. When `fn` throws, the slot is poisoned and the
  /// exception goes on.
  template <class F>
  bool with(F&& fn) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return false;
    try {
      std::forward<F>(fn)(value_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
    return true;
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};              // guarded by mutex_
  bool poisoned_ = false;  // guarded by mutex_
};

template <class T>
using SharedSlot = std::shared_ptr<LockedSlot<T>>;

template <class T>
SharedSlot<T> make_slot(T initial = T{}) {
  return std::make_shared<LockedSlot<T>>(std::move(initial));
}

/// A shared atomic flag; it publishes nothing but itself.
using SharedFlag = std::shared_ptr<std::atomic<bool>>;

inline SharedFlag make_flag(bool initial) { return std::make_shared<std::atomic<bool>>(initial); }

}  // namespace kx::passthrough
