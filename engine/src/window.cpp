#include "engine/window.hpp"

#include "engine/app.hpp"
#include "engine/query.hpp"

namespace kx::engine {

namespace {

void close_when_requested(Commands commands, MessageReader<WindowCloseRequested> requests) {
  for (const auto& r : requests.read()) {
    if (commands.world().is_alive(r.window)) commands.entity(r.window).despawn();
  }
}

void exit_on_primary_closed(Query<Entity, With<PrimaryWindow>> windows, MessageWriter<AppExit> exit,
                            Local<bool> seen) {
  if (!windows.empty()) {
    *seen = true;
  } else if (*seen) {
    exit.write(AppExit::success());
    *seen = false;
  }
}

void exit_on_all_closed(Query<Entity, With<Window>> windows, MessageWriter<AppExit> exit, Local<bool> seen) {
  if (!windows.empty()) {
    *seen = true;
  } else if (*seen) {
    exit.write(AppExit::success());
    *seen = false;
  }
}

}  // namespace

std::optional<Entity> primary_window(World& world) {
  auto* s = world.storage<PrimaryWindow>();
  if (s == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < s->size(); ++i) {
    if (world.has<Window>(s->entity_at(i))) return s->entity_at(i);
  }
  return std::nullopt;
}

void WindowPlugin::build(App& app) const {
  app.add_message<WindowCreated>()
      .add_message<WindowCloseRequested>()
      .add_message<WindowClosed>()
      .add_message<WindowResized>()
      .add_message<WindowMoved>()
      .add_message<WindowFocused>()
      .add_message<CursorMoved>()
      .add_message<CursorEntered>()
      .add_message<CursorLeft>();
  if (primary_window) app.world().spawn(*primary_window, PrimaryWindow{});
  if (close_when_requested) app.add_systems(Schedule::Update, kx::engine::close_when_requested);
  switch (exit_condition) {
    case ExitCondition::OnPrimaryClosed:
      app.add_systems(Schedule::PostUpdate, exit_on_primary_closed);
      break;
    case ExitCondition::OnAllClosed:
      app.add_systems(Schedule::PostUpdate, exit_on_all_closed);
      break;
    case ExitCondition::DontExit:
      break;
  }
}

}  // namespace kx::engine
