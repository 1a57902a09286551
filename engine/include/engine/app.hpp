#pragma once
// The application: a world, its schedules, plugins and the frame loop.
//
//   struct ShutdownPlugin {
//     void build(App& app) const {
//       app.add_message<AppExit>();
//       app.add_systems(Schedule::Last, prepare_app_exit);
//     }
//   };
//   App app;
//   app.add_plugins(MinimalPlugins{}, ShutdownPlugin{});
//   return app.run().code();

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/observer.hpp"
#include "engine/schedule.hpp"
#include "engine/sub_app.hpp"
#include "engine/time.hpp"
#include "engine/waker.hpp"
#include "engine/world.hpp"

namespace kx::engine {

/// The message that ends the app after the frame in which it was written.
/// Success, or an error with a code 1..255.
class AppExit {
 public:
  static AppExit success() { return AppExit(0); }
  /// An error; a code of 0 would read as success and is turned into 1.
  static AppExit error(std::uint8_t code = 1) { return AppExit(code == 0 ? 1 : code); }
  bool is_success() const { return code_ == 0; }
  bool is_error() const { return code_ != 0; }
  /// The process exit code: 0 for success.
  int code() const { return code_; }
  friend bool operator==(AppExit, AppExit) = default;

 private:
  explicit AppExit(std::uint8_t code) : code_(code) {}
  std::uint8_t code_;
};

/// Frames completed so far (wraps around); advanced in `Last`.
struct FrameCount {
  std::uint32_t value = 0;
};

class App;
class RenderThread;

/// A plugin is any type with `void build(App&)` (const or not).
template <class P>
concept Plugin = requires(P p, App& app) { p.build(app); };

/// An ordered list of plugins added together; members can be replaced with
/// configured ones (`set`) or left out (`disable`) before adding the group.
class PluginGroup {
 public:
  template <Plugin P>
  PluginGroup& add(P plugin) {
    entries_.push_back(make_entry(std::move(plugin)));
    return *this;
  }
  /// Replaces the member of type P; adds it at the end if absent.
  template <Plugin P>
  PluginGroup& set(P plugin) {
    for (auto& e : entries_) {
      if (e.type == detail::type_index<P>()) {
        e = make_entry(std::move(plugin));
        return *this;
      }
    }
    return add(std::move(plugin));
  }
  template <Plugin P>
  PluginGroup& disable() {
    for (auto& e : entries_) {
      if (e.type == detail::type_index<P>()) e.enabled = false;
    }
    return *this;
  }
  void build(App& app);

 private:
  struct Entry {
    std::size_t type;
    std::function<void(App&)> add;
    bool enabled = true;
  };
  template <Plugin P>
  static Entry make_entry(P plugin);
  std::vector<Entry> entries_;
};

class App {
 public:
  using Runner = std::function<AppExit(App&)>;

  /// An app with the core resources (`Time`, `FixedTime`, `Waker`) and the
  /// `AppExit` message; it uses the steady clock and, until a runner is set,
  /// `run` runs a single frame.
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  World& world() { return world_; }

  template <class T>
  App& insert_resource(T value) {
    world_.insert_resource(std::move(value));
    return *this;
  }
  template <class T>
  App& init_resource() {
    world_.init_resource<T>();
    return *this;
  }

  /// Adds plugins (or plugin groups) in order; each plugin's `build` runs as
  /// it is added. Adding the same plugin type twice stops the program.
  template <class... Ps>
  App& add_plugins(Ps&&... plugins) {
    (add_one_plugin(std::forward<Ps>(plugins)), ...);
    return *this;
  }
  template <class P>
  bool is_plugin_added() const {
    return is_plugin_added_index(detail::type_index<P>());
  }

  /// Adds systems (functions, lambdas, or `system`/`chain`/`group` configs)
  /// to a schedule; they run in the order added.
  /// Start-up systems added after the first frame never run and are
  /// dropped with a warning.
  template <class... Fs>
  App& add_systems(Schedule schedule, Fs&&... systems) {
    if (started_ && schedule <= Schedule::PostStartup) {
      warn_late_startup();
      return *this;
    }
    (schedule_of(schedule).add(into_config(std::forward<Fs>(systems)), world_), ...);
    return *this;
  }
  /// Gives the systems of set `Set` in `schedule` an extra run condition.
  template <class Set>
  App& configure_set(Schedule schedule, Condition condition) {
    std::vector<std::unique_ptr<SystemBase>> conditions;
    conditions.push_back(std::move(condition).take());
    schedule_of(schedule).configure_set(detail::type_index<Set>(), std::move(conditions), world_);
    return *this;
  }

  /// Registers a message queue (idempotent).
  template <class T>
  App& add_message() {
    world_.init_messages<T>();
    return *this;
  }
  template <class F>
  App& add_observer(F observer) {
    world_.add_observer(std::move(observer));
    return *this;
  }

  /// Adds a sub-application under the label type `Label` (replacing one
  /// with the same label); it is updated after `Last` of every frame.
  template <class Label>
  SubApp& insert_sub_app() {
    for (auto& [label, sub] : sub_apps_) {
      if (label == detail::type_index<Label>()) {
        sub = std::make_unique<SubApp>();
        return *sub;
      }
    }
    sub_apps_.emplace_back(detail::type_index<Label>(), std::make_unique<SubApp>());
    return *sub_apps_.back().second;
  }
  template <class Label>
  SubApp* get_sub_app() {
    for (auto& [label, sub] : sub_apps_) {
      if (label == detail::type_index<Label>()) return sub.get();
    }
    return nullptr;
  }
  /// The sub-application; a missing one stops the program.
  template <class Label>
  SubApp& sub_app() {
    if (SubApp* s = get_sub_app<Label>()) return *s;
    missing_sub_app(detail::type_name<Label>());
  }

  App& set_runner(Runner runner) {
    runner_ = std::move(runner);
    return *this;
  }
  /// Runs the app with its runner; returns the exit status.
  AppExit run();

  /// Runs one frame: the start-up schedules the first time, then First,
  /// PreUpdate, the fixed steps due, Update, PostUpdate and Last, then the
  /// sub-apps (extraction, then their own steps: inline, or on the render
  /// thread when it runs).
  void update();

  /// From now on the sub-apps' steps after extraction (preparation,
  /// drawing, presenting) run on a render thread of the app's, pipelined
  /// with the app's next frame: `update` hands them over and returns, and
  /// the next `update` waits for them before it extracts again. `on_end`
  /// runs on that thread when it ends (a window system lets go of what the
  /// thread held there). Does nothing when the thread runs already.
  void start_render_thread(std::function<void()> on_end = {});
  /// Waits for the frame in flight and ends the render thread; frames are
  /// drawn inline again.
  void stop_render_thread();
  /// Waits until the render thread has finished the frame in flight (at
  /// once without one). Whoever changes what that frame uses outside the
  /// sub-apps (destroys a window, say) waits first.
  void wait_for_render();
  /// The exit status once an `AppExit` was written (first error wins over
  /// success).
  std::optional<AppExit> should_exit() const { return exit_; }

  /// Replaces the clock (before the first frame).
  App& set_clock(std::shared_ptr<Clock> clock);
  Clock& clock() { return *clock_; }
  /// The handle other threads use to wake the frame loop early.
  Waker waker() { return world_.resource<Waker>(); }

  /// When the next fixed step is due (on the app's clock).
  TimePoint next_frame_due() const;
  /// Sleeps until the next fixed step is due or the waker is woken.
  void wait_for_next_frame();

 private:
  template <class P>
  void add_one_plugin(P&& plugin) {
    using T = std::remove_cvref_t<P>;
    if constexpr (std::is_base_of_v<PluginGroup, T>) {
      PluginGroup group = std::forward<P>(plugin);
      group.build(*this);
    } else {
      static_assert(Plugin<T>, "a plugin has a build(App&) member");
      register_plugin(detail::type_index<T>(), detail::type_name<T>());
      T p = std::forward<P>(plugin);
      p.build(*this);
    }
  }
  void register_plugin(std::size_t type, std::string_view name);
  bool is_plugin_added_index(std::size_t type) const;
  SystemSchedule& schedule_of(Schedule s) { return schedules_[static_cast<std::size_t>(s)]; }
  void run_schedule(Schedule s) { schedule_of(s).run(world_); }
  void check_exit();
  static void warn_late_startup();
  [[noreturn]] static void missing_sub_app(std::string_view name);

  World world_;
  std::array<SystemSchedule, kScheduleCount> schedules_;
  std::vector<std::size_t> plugins_;
  std::shared_ptr<Clock> clock_;
  bool started_ = false;
  std::optional<TimePoint> last_frame_;
  TimePoint frame_start_{};
  Time frame_time_;
  Time fixed_time_;
  std::shared_ptr<MessageCursor> exit_cursor_;
  std::optional<AppExit> exit_;
  Runner runner_;
  // After the app's world, so that sub-apps (the render world) go before it.
  std::vector<std::pair<std::size_t, std::unique_ptr<SubApp>>> sub_apps_;
  // Last, so that it ends (and lets go of the sub-apps) first.
  std::unique_ptr<RenderThread> render_thread_;
};

template <Plugin P>
PluginGroup::Entry PluginGroup::make_entry(P plugin) {
  return Entry{detail::type_index<P>(),
               [p = std::make_shared<P>(std::move(plugin))](App& app) { app.add_plugins(std::move(*p)); }, true};
}

/// Runs frames until an `AppExit` is written, sleeping between frames until
/// the next fixed step is due or the app's `Waker` is woken.
AppExit run_minimal_loop(App& app);

/// Sets the minimal frame loop as the app's runner.
struct ScheduleRunnerPlugin {
  void build(App& app) const;
};

/// Keeps `FrameCount`.
struct FrameCountPlugin {
  void build(App& app) const;
};

/// What a windowless app needs: frame count and the minimal frame loop.
class MinimalPlugins : public PluginGroup {
 public:
  MinimalPlugins() {
    add(FrameCountPlugin{});
    add(ScheduleRunnerPlugin{});
  }
};

}  // namespace kx::engine
