#pragma once
// Recenter: puts the camera in front of a screen, 5 units before it and
// looking at it. The recenter key and every `Recenter` hotkey (global
// hotkey, control application, thumbs-up gesture) go on to the next screen;
// the digit keys 1 to 9 pick the first nine screens.

#include <cstddef>

#include "engine/app.hpp"
#include "engine/input.hpp"
#include "engine/system.hpp"
#include "engine/transform.hpp"
#include "plugins/hotkey.hpp"
#include "plugins/input_controller.hpp"
#include "plugins/workspace_input.hpp"

namespace tarvel::plugins {

/// How far in front of the screen the camera goes.
inline constexpr float kRecenterDistance = 5.0f;

/// The camera placed in front of a screen: 5 units along the screen's -z,
/// looking at the screen with the screen's -y as its up direction.
kx::engine::Transform camera_in_front_of(const kx::engine::Transform& screen, const kx::engine::Transform& camera);

/// The index of the screen the camera was last put in front of.
struct SelectedScreen {
  std::size_t index = 0;
};

void recenter_screen(kx::engine::Res<kx::engine::ButtonInput<kx::engine::KeyCode>> keyboard,
                     kx::engine::Res<InputControllerValue> controller, kx::engine::MessageReader<HotKeyEvent> hotkeys,
                     kx::engine::Query<kx::engine::Transform, kx::engine::With<VideoRendererInfo>,
                                       kx::engine::Without<WorkspaceCamera>>
                         screens,
                     kx::engine::Query<kx::engine::Transform, kx::engine::With<WorkspaceCamera>> cameras,
                     kx::engine::Option<kx::engine::ResMut<GlassStateValue>> glass_state,
                     kx::engine::Local<SelectedScreen> selected);

struct RecenterPlugin {
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::plugins
