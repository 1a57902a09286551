#pragma once
// What the workspace's hotkeys and input controller meet of the rest of the
// workspace: the camera and the screens they move, the panel that may hold
// the input, and the primary window they ask for the cursor and the focus.
//
// The window set-up marks the 3D camera with `WorkspaceCamera` and gives it
// and every screen an `InputControllableEntity`; the screens carry
// `VideoRendererInfo`; the GUI reports what it wants of the input in the
// engine's `GuiWants`; the
// windowed app serves `FocusPrimaryWindow` with its one primary window and
// rebuilds a screen's mesh on `ScreenShapeChanged`.

#include <cstdint>

#include <glm/vec3.hpp>

#include "common_qor/rendering_window.hpp"
#include "engine/asset.hpp"
#include "engine/entity.hpp"
#include "engine/gui.hpp"
#include "engine/image.hpp"
#include "engine/mesh.hpp"
#include "engine/system.hpp"
#include "gpu_capture/gpu_video_renderer.hpp"

namespace tarvel::plugins {

/// Marks the workspace's 3D camera (there is one).
struct WorkspaceCamera {};

/// An entity the keyboard and the mouse move: the camera and every screen.
struct InputControllableEntity {
  /// The part of the velocity lost per frame while no direction is given;
  /// read clamped to 0..1.
  float damping = 0.0f;
  /// Units per second.
  glm::vec3 velocity{0.0f};
};

/// A screen in space: its size in world units and its curvature (0 flat to
/// 1), the window it shows, the nominal size of its capture in pixels, and
/// its mesh and image.
struct VideoRendererInfo {
  float width = 0.0f;
  float height = 0.0f;
  float curvature = 0.0f;
  /// Its `id` is the screen's identity in every lookup.
  kx::common_qor::RenderingWindow rendering_window{};
  std::uint32_t capture_width = 0;
  std::uint32_t capture_height = 0;
  /// Replaced in place when the size or curvature changes.
  kx::engine::Handle<kx::engine::Mesh> mesh{};
  /// The captured frames are installed under it.
  kx::engine::Handle<kx::engine::Image> image{};
};

/// Marks a screen whose image comes from GPU capture.
using GpuVideoRenderer = kx::tarvel::gpu_capture::GpuVideoRenderer;

/// A screen's curvature changed: its mesh is to be built again for its
/// width, height and curvature and marked changed. A screen whose mesh is
/// gone is left alone.
struct ScreenShapeChanged {
  kx::engine::Entity screen;
};

/// Asks for the cursor at the centre of the primary window (half its
/// logical width and height) and for the window to get the focus; with no
/// primary window, or more than one, nothing happens.
struct FocusPrimaryWindow {};

/// Run condition: true while the GUI wants the pointer or the keyboard (any
/// of ImGui's want-capture flags of the last GUI frame: the pointer over or
/// dragging the settings window, a text field with the focus, an open
/// drop-down); false without a GUI.
bool should_block_input(kx::engine::Option<kx::engine::Res<kx::engine::GuiWants>> wants);

}  // namespace tarvel::plugins
