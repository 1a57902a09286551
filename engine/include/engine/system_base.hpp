#pragma once
// The type-erased face of a system, as schedules and observers hold it.

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::engine {

class World;

/// What a system knows about itself between runs.
struct SystemMeta {
  std::string name;
  /// World change tick at the start of the previous run (0 before the first).
  std::uint64_t last_run = 0;
  /// World change tick of the current run.
  std::uint64_t this_run = 0;
  /// Observers run only when triggered; their message readers do not hold
  /// messages back.
  bool is_observer = false;
};

/// A runnable system: a function plus the state of its parameters.
class SystemBase {
 public:
  virtual ~SystemBase() = default;
  /// Creates the parameters' state (locals, message cursors). Called once,
  /// when the system is added.
  virtual void initialize(World& world) = 0;
  /// Runs the system and then applies what it deferred (its commands).
  /// Returns the function's result for run conditions, true otherwise.
  virtual bool run(World& world) = 0;
  /// Told when the system's turn passes without running (run condition
  /// false): its message readers move past what was written.
  virtual void skip(World& world) = 0;
  virtual std::string_view name() const = 0;
};

}  // namespace kx::engine
