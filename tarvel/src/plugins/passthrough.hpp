#pragma once
// Camera passthrough: the chosen camera's image on a plane fixed 60 units in
// front of the render camera, behind everything else.
//
// At start-up `setup_passthrough` settles the camera choice, creates the
// hand-tracking slots, starts the camera (and with `--hand-tracking` the
// detector) thread and creates the image that receives the frames. Every
// frame the plane is spawned once (a child of the main camera), its
// visibility and size follow the settings, a changed camera uid restarts the
// workers, and the newest camera frame moves into the image. The engine
// never waits for the threads: it only takes what the latest-value slots
// hold.
//
// With `--hand-tracking` alone the plane is the hidden "hand-tracking
// projection plane", which hand points are projected onto.
//
// Exit: the shutdown's exit preparation stops the running workers;
// `release_passthrough_workers` (in `Last` of the exit frame) then stops
// every set and waits for its threads, so they are gone before the render
// device goes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "camera_capture/camera.hpp"
#include "camera_capture/core.hpp"
#include "cli/ar_space_args.hpp"
#include "data/app_settings.hpp"
#include "engine/app.hpp"
#include "engine/camera.hpp"
#include "engine/image.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/system.hpp"
#include "engine/visibility.hpp"
#include "persistent/persistent.hpp"
#include "plugins/hand_vision.hpp"
#include "plugins/passthrough_camera_state.hpp"
#include "plugins/passthrough_shared.hpp"
#include "plugins/resource_register.hpp"

namespace tarvel::plugins {

/// Distance of the plane in front of the camera, in world units.
inline constexpr float kPassthroughDistance = 60.0f;
/// Size of the passthrough image until the first camera frame.
inline constexpr std::uint32_t kPassthroughImageWidth = 1920;
inline constexpr std::uint32_t kPassthroughImageHeight = 1080;

/// The passthrough image (engine resource).
struct PassthroughImageState {
  kx::engine::Handle<kx::engine::Image> image;
  /// The background plane's material; absent until the passthrough
  /// background is spawned.
  std::optional<kx::engine::Handle<kx::engine::StandardMaterial>> background_material;
};

/// What `update_passthrough_texture` keeps between frames.
struct PassthroughUploadState {
  /// Frames in a row without a new camera frame.
  std::uint32_t missed_frames = 0;
  bool material_refreshed = false;
};

struct PassthroughPlaneSize {
  float width = 0;
  float height = 0;
};

/// Width and height of the plane at `kPassthroughDistance` for a camera with
/// vertical field of view `camera_fov` (radians), the passthrough field of
/// view `passthrough_fov_degrees` (clamped to 45..170) and an image of
/// `image_width` x `image_height` pixels. At 90 degrees the plane fills
/// the camera's vertical view.
PassthroughPlaneSize passthrough_plane_size(float camera_fov, float passthrough_fov_degrees,
                                            std::uint32_t image_width, std::uint32_t image_height);

using AppSettingsValue = kx::persistent::Persistent<kx::tarvel::data::AppSettings>;

void setup_passthrough(kx::engine::World& world);
void spawn_passthrough_background(
    kx::engine::Commands commands, kx::engine::ResMut<kx::engine::Assets<kx::engine::StandardMaterial>> materials,
    kx::engine::ResMut<kx::engine::Assets<kx::engine::Mesh>> meshes,
    kx::engine::Option<kx::engine::ResMut<PassthroughImageState>> image_state,
    kx::engine::Option<kx::engine::Res<data::ZiVivazArgs>> args,
    kx::engine::Option<kx::engine::Res<AppState>> app_state,
    kx::engine::Query<kx::engine::Entity, kx::engine::With<PassthroughBackground>> planes);
void sync_passthrough_visibility(
    kx::engine::Option<kx::engine::Res<AppSettingsValue>> settings,
    kx::engine::Option<kx::engine::Res<data::ZiVivazArgs>> args,
    kx::engine::Query<kx::engine::Visibility, kx::engine::With<PassthroughBackground>> planes);
void refresh_passthrough_camera(kx::engine::Option<kx::engine::Res<AppSettingsValue>> settings,
                                kx::engine::Option<kx::engine::Res<data::ZiVivazArgs>> args,
                                kx::engine::Option<kx::engine::ResMut<PassthroughCameraState>> state,
                                kx::engine::Option<kx::engine::Res<PassthroughHandTrackingChannels>> channels,
                                kx::engine::Res<HandVision> vision);
void update_passthrough_texture(kx::engine::Option<kx::engine::Res<data::ZiVivazArgs>> args,
                                kx::engine::Option<kx::engine::Res<AppSettingsValue>> settings,
                                kx::engine::Option<kx::engine::Res<PassthroughImageState>> image_state,
                                kx::engine::Option<kx::engine::Res<PassthroughCameraState>> camera,
                                kx::engine::ResMut<kx::engine::Assets<kx::engine::Image>> images,
                                kx::engine::ResMut<kx::engine::Assets<kx::engine::StandardMaterial>> materials,
                                kx::engine::Local<PassthroughUploadState> upload);
void update_passthrough_background_transform(
    kx::engine::Option<kx::engine::Res<AppSettingsValue>> settings,
    kx::engine::Option<kx::engine::Res<AppState>> app_state,
    kx::engine::Option<kx::engine::Res<data::ZiVivazArgs>> args,
    kx::engine::Option<kx::engine::Res<PassthroughImageState>> image_state,
    kx::engine::Res<kx::engine::Assets<kx::engine::Image>> images,
    kx::engine::Option<kx::engine::Res<PassthroughHandTrackingChannels>> channels,
    kx::engine::Query<const kx::engine::PerspectiveProjection> projections,
    kx::engine::Query<kx::engine::Transform, kx::engine::With<PassthroughBackground>> planes);
/// On the app-exit message: stops every worker set and waits for its threads.
void release_passthrough_workers(kx::engine::MessageReader<kx::engine::AppExit> exits,
                                 kx::engine::Option<kx::engine::ResMut<PassthroughCameraState>> state);

struct PassthroughPlugin {
  /// The cameras' back end; empty: V4L2 (the system's cameras).
  std::shared_ptr<kx::camera_capture::CameraBackend> camera_backend{};
  kx::camera_capture::CameraOptions camera_options{};
  void build(kx::engine::App& app) const;
};

/// Test facility: the camera back end that the value of the environment
/// variable KX_CAMERA_BACKEND names. "synthetic" or "synthetic:<FOURCC>"
/// (NV12, the default, YUYV, BGRA, RGBA, RGB3 or MJPG) gives one synthetic
/// 640 x 480 camera at 30 frames a second whose picture is white on the
/// left half and black on the right. Errors: a text naming the value.
tl::expected<std::shared_ptr<kx::camera_capture::CameraBackend>, std::string> camera_backend_from_env_value(
    std::string_view value);

}  // namespace tarvel::plugins
