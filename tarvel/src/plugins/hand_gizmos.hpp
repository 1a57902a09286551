#pragma once
// Drawing the tracked hands as wire skeletons, and the mapping from a
// camera-image point to a world ray that the drawing and the gestures share.
//
// The camera image lies on a plane 60 units in front of the render camera
// (the passthrough background, or the hidden hand-tracking projection
// plane), sized by the two fields of view. A landmark, a pixel of that
// image, is put on the plane and then pulled along the line of sight to just
// in front of the nearest screen (at most 2.92 units, at least 0.75 units
// from the camera), so the skeleton floats where the user sees the hand.

#include "data/app_settings.hpp"
#include "engine/camera.hpp"
#include "engine/gizmos.hpp"
#include "engine/query.hpp"
#include "engine/system.hpp"
#include "engine/transform.hpp"
#include "passthrough/passthrough_shared.hpp"
#include "persistent/persistent.hpp"
#include "plugins/passthrough_hand_tracking.hpp"
#include "plugins/resource_register.hpp"
#include "plugins/workspace_input.hpp"

namespace tarvel::plugins {

using AppSettingsValue = kx::persistent::Persistent<kx::tarvel::data::AppSettings>;
using kx::passthrough::PassthroughBackground;

/// Distance of the image plane from the camera (world units).
inline constexpr float kImagePlaneDistance = 60.0f;
/// Degrees to radians, as the renderer converts them.
inline constexpr float kDegreesToRadians = 0.017453292f;

/// A camera-image point as a world ray.
struct ImagePointRay {
  /// The camera position.
  kx::engine::Vec3 origin{0.0f};
  /// Unit direction from the camera through the plane point; (0, 0, -1)
  /// when there is none.
  kx::engine::Vec3 direction{0.0f, 0.0f, -1.0f};
  /// Where the image point lies on the image plane.
  kx::engine::Vec3 plane_point{0.0f};
};

/// The ray through image point (x, y) (pixels, y down) of an image of
/// `image_width` × `image_height` (callers raise 0 to 1) shown on `plane`
/// for the passthrough field of view in degrees (clamped to 45..170) and
/// the camera's vertical field of view in radians. Pure; never fails.
ImagePointRay image_point_ray(float x, float y, float image_width, float image_height,
                              const kx::engine::Vec3& camera_position, const kx::engine::GlobalTransform& plane,
                              float passthrough_fov_degrees, float camera_fov_radians);

/// The camera's vertical field of view in radians: its perspective
/// projection's, else `camera_fov_angle` of the settings.
float camera_vertical_fov(const kx::engine::PerspectiveProjection* projection,
                          const kx::tarvel::data::AppSettings& settings);

/// Draws every tracked hand: 23 bones and a wire sphere per joint, coloured
/// by handedness. Nothing without hands, a camera with a world transform or
/// exactly one image plane.
void draw_hand_gizmos(
    kx::engine::Res<PassthroughHandTrackingResource> hands, kx::engine::Res<AppSettingsValue> app_settings,
    kx::engine::Res<AppState> app_state,
    kx::engine::Query<const kx::engine::GlobalTransform, kx::engine::Option<const kx::engine::PerspectiveProjection>>
        cameras,
    kx::engine::Query<const kx::engine::GlobalTransform, kx::engine::With<PassthroughBackground>> planes,
    kx::engine::Query<const kx::engine::GlobalTransform, kx::engine::With<GpuVideoRenderer>,
                      kx::engine::With<VideoRendererInfo>>
        screens,
    kx::engine::Gizmos<> gizmos);

}  // namespace tarvel::plugins
