#pragma once
// Sub-applications: a world of their own with their own schedules, updated
// by the app after `Last` of every frame. The render world is one.
//
// Order of a sub-app's update: `Extract` (with `MainWorld` giving access to
// the app's world), then `Prepare`, `Render` and `Cleanup` (without it).
// Extraction is the only moment where both worlds are touched; the other
// steps work on the sub-app's world alone, so the app can run them on its
// render thread while its own world goes on with the next frame (see
// `App::start_render_thread`). Extraction then happens only while the
// render thread is idle.

#include <array>
#include <utility>

#include "engine/schedule.hpp"
#include "engine/world.hpp"

namespace kx::engine {

enum class RenderSchedule { Extract, Prepare, Render, Cleanup };
inline constexpr std::size_t kRenderScheduleCount = 4;

/// The app's world, seen from a sub-app during extraction (a resource of
/// the sub-app's world that exists only while `Extract` runs).
struct MainWorld {
  World* world = nullptr;
  World& operator*() const { return *world; }
  World* operator->() const { return world; }
};

class SubApp {
 public:
  SubApp() = default;
  SubApp(const SubApp&) = delete;
  SubApp& operator=(const SubApp&) = delete;

  World& world() { return world_; }

  template <class... Fs>
  SubApp& add_systems(RenderSchedule schedule, Fs&&... systems) {
    (schedules_[static_cast<std::size_t>(schedule)].add(into_config(std::forward<Fs>(systems)), world_), ...);
    return *this;
  }

  /// One update: extraction from `main`, then the sub-app's own steps.
  void update(World& main) {
    extract(main);
    render();
  }
  /// `Extract`, with `main` reachable as `MainWorld`.
  void extract(World& main) {
    world_.update_messages();
    world_.insert_resource(MainWorld{&main});
    run(RenderSchedule::Extract);
    world_.remove_resource<MainWorld>();
  }
  /// The steps after extraction: `Prepare`, `Render`, `Cleanup`.
  void render() {
    run(RenderSchedule::Prepare);
    run(RenderSchedule::Render);
    run(RenderSchedule::Cleanup);
  }

 private:
  void run(RenderSchedule s) { schedules_[static_cast<std::size_t>(s)].run(world_); }
  World world_;
  std::array<SystemSchedule, kRenderScheduleCount> schedules_;
};

/// The label of the render sub-app.
struct RenderApp {};

}  // namespace kx::engine
