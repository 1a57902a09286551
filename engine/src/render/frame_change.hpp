#pragma once
// Whether a frame would show anything other than the frame the windows
// already show: the render world draws only when it would.
#include "engine/render/render_backend.hpp"

namespace kx::engine::frame_change {

/// A camera turned by less than this (in elements of its rotation, about
/// 0.02 degrees: half a pixel at a 45 degree view 1080 pixels high) shows
/// the same picture: motion sensors at rest wobble by about that much.
inline constexpr float kViewRotationTolerance = 3.5e-4f;
/// A camera moved by less than this (0.2 mm) shows the same picture.
inline constexpr float kViewPositionTolerance = 2e-4f;

/// True when `next` draws what `shown` drew: the same windows at the same
/// sizes, the same views with the same items, lines, UI and GUI, and
/// cameras within the tolerances above. Read-backs are not compared.
bool same_picture(const RenderFrame& shown, const RenderFrame& next);

}  // namespace kx::engine::frame_change
