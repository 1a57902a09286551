#pragma once
// Schedules, run conditions, chains and sets.
//
// Systems of a schedule run one after the other in the order they were
// added. `chain(a, b, c)` and `group(a, b)` keep several together under shared
// run conditions; a condition on a chain or set is evaluated once per run of
// the schedule. Every condition of a system is evaluated (no short cut), so
// conditions with state (timers) advance the same way each frame.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/system.hpp"

namespace kx::engine {

/// The schedules of a frame, in the order they run. The three start-up
/// schedules run once, before the first frame.
enum class Schedule {
  PreStartup,
  Startup,
  PostStartup,
  First,
  PreUpdate,
  FixedPreUpdate,
  FixedUpdate,
  FixedPostUpdate,
  Update,
  PostUpdate,
  /// Immediate-mode GUI drawing (between the GUI plugin's begin and end of
  /// its frame).
  GuiPass,
  Last,
};
inline constexpr std::size_t kScheduleCount = 12;

/// A run condition: a system returning bool. Build one from any such
/// function; combine with `&&`, `||`, `!`.
class Condition {
 public:
  template <SystemFunction F>
  Condition(F f)  // NOLINT: implicit on purpose, so lambdas combine
      : system_(make_system(std::move(f))) {}
  explicit Condition(std::unique_ptr<SystemBase> system) : system_(std::move(system)) {}

  std::unique_ptr<SystemBase> take() && { return std::move(system_); }

  friend Condition operator&&(Condition a, Condition b);
  friend Condition operator||(Condition a, Condition b);
  friend Condition operator!(Condition a);

 private:
  std::unique_ptr<SystemBase> system_;
};

/// The negation of a condition; spelled out because `!some_function` would
/// negate the function pointer.
inline Condition not_(Condition c) { return !std::move(c); }

/// True while the resource `T` exists.
template <class T>
Condition resource_exists() {
  return Condition([](Option<Res<T>> r) { return r.has_value(); });
}

/// True when at least one message of type `T` was written since the last
/// check.
template <class T>
Condition on_message() {
  return Condition([](MessageReader<T> r) {
    const bool any = !r.empty();
    r.clear();
    return any;
  });
}

/// What `add_systems` takes: one system, or a chain/group of them, with run
/// conditions and set membership.
class SystemConfig {
 public:
  SystemConfig() = default;
  explicit SystemConfig(std::unique_ptr<SystemBase> system) : system_(std::move(system)) {}

  SystemConfig&& run_if(Condition c) && {
    conditions_.push_back(std::move(c).take());
    return std::move(*this);
  }
  template <class Set>
  SystemConfig&& in_set() && {
    sets_.push_back(detail::type_index<Set>());
    return std::move(*this);
  }

  void add_child(SystemConfig child) { children_.push_back(std::move(child)); }

 private:
  friend class SystemSchedule;
  std::unique_ptr<SystemBase> system_;
  std::vector<SystemConfig> children_;
  std::vector<std::unique_ptr<SystemBase>> conditions_;
  std::vector<std::size_t> sets_;
};

template <class F>
  requires(SystemFunction<F> || std::is_same_v<std::remove_cvref_t<F>, SystemConfig>)
SystemConfig into_config(F&& f) {
  if constexpr (std::is_same_v<std::remove_cvref_t<F>, SystemConfig>) {
    return std::forward<F>(f);
  } else {
    return SystemConfig(make_system(std::forward<F>(f)));
  }
}

/// One system, to attach conditions or sets to it.
template <class F>
SystemConfig system(F f) {
  return into_config(std::move(f));
}

/// Systems that run one after the other in the given order.
template <class... Fs>
SystemConfig chain(Fs&&... fs) {
  SystemConfig c;
  (c.add_child(into_config(std::forward<Fs>(fs))), ...);
  return c;
}

/// Systems added together (they run in the given order as well).
template <class... Fs>
SystemConfig group(Fs&&... fs) {
  return chain(std::forward<Fs>(fs)...);
}

/// The systems of one schedule.
class SystemSchedule {
 public:
  void add(SystemConfig config, World& world);
  /// Adds run conditions to a set; they apply to every system of the set,
  /// whenever it was added.
  void configure_set(std::size_t set, std::vector<std::unique_ptr<SystemBase>> conditions, World& world);
  void run(World& world);
  std::size_t size() const { return entries_.size(); }

 private:
  struct ConditionNode {
    std::unique_ptr<SystemBase> condition;
    std::uint64_t evaluated_run = 0;
    bool value = false;
  };
  struct SetNode {
    std::vector<std::shared_ptr<ConditionNode>> conditions;
  };
  struct Entry {
    std::unique_ptr<SystemBase> system;
    std::vector<std::shared_ptr<ConditionNode>> conditions;
    std::vector<std::shared_ptr<SetNode>> sets;
  };

  void flatten(SystemConfig& config, std::vector<std::shared_ptr<ConditionNode>> conditions,
               std::vector<std::shared_ptr<SetNode>> sets, World& world);
  std::shared_ptr<SetNode>& set_node(std::size_t set);
  bool evaluate(ConditionNode& node, World& world);

  std::vector<Entry> entries_;
  std::unordered_map<std::size_t, std::shared_ptr<SetNode>> sets_;
  std::uint64_t run_count_ = 0;
};

}  // namespace kx::engine
