#pragma once
// A headless workspace for the screen tests: the rendering window manager
// on an app with transforms, cameras, visibility and gizmos, a scripted
// desktop (two monitors, one window, recording input), and capture threads
// that wait for a bridge that is never published (the render world is not
// part of these tests).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/camera.hpp"
#include "engine/gizmos.hpp"
#include "engine/picking.hpp"
#include "engine/transform.hpp"
#include "engine/visibility.hpp"
#include "engine/window.hpp"
#include "gpu_capture/synthetic_source.hpp"
#include "platform_monitors/display_config.hpp"
#include "plugins/rendering_window_manager/rendering_window_manager_plugin.hpp"
#include "plugins/resource_register.hpp"
#include "plugins/tests/workspace_fixture.hpp"

namespace kx::tarvel::rendering_window_manager::testing {

namespace cq = kx::common_qor;
using namespace kx::engine;

inline platform::MonitorInfo monitor(std::uint32_t id, std::string name, std::int32_t x, std::int32_t y,
                                     std::uint32_t w, std::uint32_t h) {
  platform::MonitorInfo m;
  m.id = id;
  m.name = name;
  m.friendly_name = name;
  m.x = x;
  m.y = y;
  m.width = w;
  m.height = h;
  return m;
}

/// A display window as the control application sends it.
inline cq::RenderingWindow display(std::uint32_t id, std::uint32_t w, std::uint32_t h, std::string name = "") {
  cq::RenderingWindow r;
  r.id = id;
  r.name = name;
  r.friendly_name = name;
  r.width = w;
  r.height = h;
  r.window_type = cq::rendering_window_type::Display{};
  return r;
}

/// A window picked through the capture picker.
inline cq::RenderingWindow picked_window(std::uint32_t id, std::int32_t x, std::int32_t y, std::uint32_t w,
                                         std::uint32_t h) {
  cq::RenderingWindow r = display(id, w, h, "Editor");
  r.x = x;
  r.y = y;
  r.window_type = cq::rendering_window_type::PickedTarget{true};
  return r;
}

constexpr std::uint32_t kLeft = 10, kRight = 11, kEditor = 0x400001;

struct ScreensFixture : plugins::testing::WorkspaceFixture {
  std::shared_ptr<platform::ScriptedMonitors> monitors = std::make_shared<platform::ScriptedMonitors>(
      std::vector{monitor(kLeft, "DP-1", 0, 0, 1920, 1080), monitor(kRight, "HDMI-1", 1920, 0, 3840, 2160)});
  std::shared_ptr<platform::ScriptedDisplayConfig> display_config = std::make_shared<platform::ScriptedDisplayConfig>(
      std::vector<platform::ScriptedDisplayConfig::Device>{
          {{"DP-1", "DP-1", true}, platform::DisplaySettings{0, 0, 1920, 1080}},
          {{"HDMI-1", "HDMI-1", true}, platform::DisplaySettings{1920, 0, 3840, 2160}}});
  std::shared_ptr<platform::ScriptedWindows> windows = std::make_shared<platform::ScriptedWindows>(
      std::vector{platform::WindowInfo{kEditor, "Editor", 1366, 768}});
  std::shared_ptr<platform::RecordingInputSim> input = std::make_shared<platform::RecordingInputSim>(platform::DesktopSize{5760, 2160});
  std::shared_ptr<platform::RecordingWindowMessenger> messenger = std::make_shared<platform::RecordingWindowMessenger>(
      std::vector<platform::RecordingWindowMessenger::Entry>{{{kEditor, true, "Editor", "", ""}, {100, 50}}});
  std::shared_ptr<gpu_capture::CaptureSessions> sessions;
  Entity camera;

  explicit ScreensFixture(cq::CliArgs cli = {}) {
    app.add_plugins(TransformPlugin{}, CameraPlugin{}, VisibilityPlugin{}, GizmoPlugin{},
                    WindowPlugin{.primary_window = Window{.resolution = {1920, 1080, 1.0f}}},
                    plugins::ResourceRegisterPlugin{});
    app.init_resource<Assets<Image>>().init_resource<Assets<Mesh>>().init_resource<Assets<StandardMaterial>>();
    capture_targets::CaptureTargets targets(monitors, windows);
    sessions = std::make_shared<gpu_capture::CaptureSessions>(
        std::make_shared<gpu_capture::CaptureBridgeCell>(), targets,
        [](const gpu_capture::CaptureSessionOptions&)
            -> tl::expected<std::unique_ptr<gpu_capture::CaptureSource>, std::string> {
          return tl::unexpected(std::string("not opened in these tests"));
        });
    app.insert_resource(gpu_capture::GpuCaptureSessions{sessions});
    app.insert_resource(ScreenDesktop{cq::CommonMonitorHandler(monitors, display_config), targets, input, messenger});
    app.add_plugins(RenderingWindowManagerPlugin{cli});
    camera = app.world().spawn(Camera{}, PerspectiveProjection{.fov = 25.0f * 0.017453292f},
                               Transform::from_xyz(0, 0, 5), plugins::WorkspaceCamera{});
    frame();
  }

  World& world() { return app.world(); }
  void trigger(auto event) {
    world().trigger(std::move(event));
    frame();
  }
  /// The screens in the world's order.
  std::vector<Entity> screens() {
    std::vector<Entity> out;
    auto* s = world().storage<VideoRendererInfo>();
    for (std::size_t i = 0; s != nullptr && i < s->size(); ++i) out.push_back(s->entity_at(i));
    return out;
  }
  std::optional<Entity> screen_of(std::uint32_t id) {
    for (Entity e : screens())
      if (world().get<VideoRendererInfo>(e)->rendering_window.id == id) return e;
    return std::nullopt;
  }
  const VideoRendererInfo& info(Entity e) { return *world().get<VideoRendererInfo>(e); }
  Transform& transform(Entity e) { return *world().get<Transform>(e); }
  AppSettingsValue& settings() { return world().resource<AppSettingsValue>(); }
  gpu_capture::GpuCaptureRegistry& registry() { return world().resource<gpu_capture::GpuCaptureRegistry>(); }

  /// Counts the triggers of type E from now on.
  template <class E>
  std::shared_ptr<int> count() {
    auto n = std::make_shared<int>(0);
    world().add_observer([n](On<E>) { ++*n; });
    return n;
  }
};

}  // namespace kx::tarvel::rendering_window_manager::testing
