#pragma once
// The plugins of a windowed, rendering app, in order. Headless apps use
// `MinimalPlugins` plus the data plugins they need (transforms, input,
// cameras, visibility, scenes, UI layout, picking all run without a
// display).

#include "engine/app.hpp"
#include "engine/camera.hpp"
#include "engine/gizmos.hpp"
#include "engine/glfw_plugin.hpp"
#include "engine/input.hpp"
#include "engine/picking.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/scene.hpp"
#include "engine/transform.hpp"
#include "engine/ui.hpp"
#include "engine/visibility.hpp"
#include "engine/window.hpp"

namespace kx::engine {

class DefaultPlugins : public PluginGroup {
 public:
  DefaultPlugins() {
    add(FrameCountPlugin{});
    add(InputPlugin{});
    add(WindowPlugin{});
    add(TransformPlugin{});
    add(CameraPlugin{});
    add(VisibilityPlugin{});
    add(UiPlugin{});
    add(GizmoPlugin{});
    add(ScenePlugin{});
    add(PickingPlugin{});
    add(RenderPlugin{});
    add(GlfwPlugin{});
  }
};

}  // namespace kx::engine
