#include "engine/app.hpp"

#include "base/log.hpp"
#include "fmt/format.h"
#include "render_thread.hpp"

namespace kx::engine {

void PluginGroup::build(App& app) {
  for (auto& e : entries_) {
    if (e.enabled) e.add(app);
  }
}

App::App() : clock_(std::make_shared<SteadyClock>()) {
  world_.init_resource<Time>();
  world_.init_resource<FixedTime>();
  world_.insert_resource(Waker{});
  exit_cursor_ = world_.init_messages<AppExit>().register_reader();
}

App::~App() = default;

App& App::set_clock(std::shared_ptr<Clock> clock) {
  if (clock) clock_ = std::move(clock);
  return *this;
}

void App::register_plugin(std::size_t type, std::string_view name) {
  if (is_plugin_added_index(type)) kx::fatal(fmt::format("plugin was already added: {}", name));
  plugins_.push_back(type);
}

bool App::is_plugin_added_index(std::size_t type) const {
  for (auto p : plugins_) {
    if (p == type) return true;
  }
  return false;
}

void App::warn_late_startup() {
  KX_WARN("engine::app", "start-up systems added after the first frame are ignored");
}

void App::missing_sub_app(std::string_view name) {
  kx::fatal(fmt::format("sub-application does not exist: {}", name));
}

AppExit App::run() {
  if (!runner_) {
    update();
    return exit_.value_or(AppExit::success());
  }
  return runner_(*this);
}

void App::update() {
  if (!started_) {
    started_ = true;
    run_schedule(Schedule::PreStartup);
    run_schedule(Schedule::Startup);
    run_schedule(Schedule::PostStartup);
    // Start-up systems never run again; dropping them also lets go of their
    // message readers.
    for (auto s : {Schedule::PreStartup, Schedule::Startup, Schedule::PostStartup}) schedule_of(s) = SystemSchedule{};
  }

  const TimePoint now = clock_->now();
  frame_start_ = now;
  Duration delta = last_frame_ ? now - *last_frame_ : Duration::zero();
  last_frame_ = now;
  const Duration max_delta = world_.init_resource<FixedTime>().max_delta();
  if (delta < Duration::zero()) delta = Duration::zero();
  if (delta > max_delta) delta = max_delta;
  frame_time_.advance_by(delta);
  world_.init_resource<Time>() = frame_time_;

  world_.update_messages();
  run_schedule(Schedule::First);
  run_schedule(Schedule::PreUpdate);

  {
    auto& fixed = world_.init_resource<FixedTime>();
    fixed.begin_frame();
    fixed.accumulate(delta);
  }
  while (world_.init_resource<FixedTime>().expend()) {
    fixed_time_.advance_by(world_.resource<FixedTime>().timestep());
    world_.init_resource<Time>() = fixed_time_;
    run_schedule(Schedule::FixedPreUpdate);
    run_schedule(Schedule::FixedUpdate);
    run_schedule(Schedule::FixedPostUpdate);
  }
  world_.init_resource<Time>() = frame_time_;

  run_schedule(Schedule::Update);
  run_schedule(Schedule::PostUpdate);
  run_schedule(Schedule::GuiPass);
  run_schedule(Schedule::Last);
  if (!sub_apps_.empty()) {
    // The frame before may still be in flight on the render thread.
    wait_for_render();
    for (auto& [label, sub] : sub_apps_) sub->extract(world_);
    auto render = [this] {
      for (auto& [label, sub] : sub_apps_) sub->render();
    };
    if (render_thread_) {
      render_thread_->post(render);
    } else {
      render();
    }
  }
  check_exit();
}

void App::start_render_thread(std::function<void()> on_end) {
  if (!render_thread_) render_thread_ = std::make_unique<RenderThread>(std::move(on_end));
}

void App::stop_render_thread() { render_thread_.reset(); }

void App::wait_for_render() {
  if (render_thread_) render_thread_->wait();
}

void App::check_exit() {
  auto& queue = world_.init_messages<AppExit>();
  for (const AppExit& e : read_messages(queue, *exit_cursor_)) {
    if (!exit_ || (exit_->is_success() && e.is_error())) exit_ = e;
  }
}

TimePoint App::next_frame_due() const {
  const auto* fixed = world_.get_resource<FixedTime>();
  Duration until = fixed->timestep() - fixed->overstep();
  if (until < Duration::zero()) until = Duration::zero();
  return frame_start_ + until;
}

void App::wait_for_next_frame() { clock_->sleep_until(next_frame_due(), world_.resource<Waker>()); }

AppExit run_minimal_loop(App& app) {
  for (;;) {
    app.update();
    if (auto exit = app.should_exit()) return *exit;
    app.wait_for_next_frame();
  }
}

void ScheduleRunnerPlugin::build(App& app) const { app.set_runner(run_minimal_loop); }

void FrameCountPlugin::build(App& app) const {
  app.init_resource<FrameCount>();
  app.add_systems(Schedule::Last, [](ResMut<FrameCount> count) { ++count->value; });
}

}  // namespace kx::engine
