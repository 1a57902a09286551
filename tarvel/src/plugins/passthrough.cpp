#include "plugins/passthrough.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "base/log.hpp"
#include "camera_capture/synthetic_backend.hpp"
#include "data/hand_tracking_settings.hpp"
#include "data/settings_changes.hpp"
#include "engine/query.hpp"
#include "engine/transform.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
namespace pt = kx::passthrough;
using kx::tarvel::data::AppSettings;
using kx::tarvel::data::HandTrackingSettings;
using HandTrackingSettingsValue = kx::persistent::Persistent<HandTrackingSettings>;

constexpr std::string_view kLog = "tarvel::plugins::passthrough";
constexpr float kDegreesToRadians = 0.017453292f;
// Frames in a row without a camera frame between two warnings.
constexpr std::uint32_t kMissedFramesWarning = 300;

pt::HandDetectorSettings detector_settings(const HandTrackingSettings& s) {
  return pt::HandDetectorSettings::from(s.detector_conf, s.max_detections, s.min_landmark_score, s.brightness_scale,
                                        s.brightness_bias);
}

}  // namespace

PassthroughPlaneSize passthrough_plane_size(float camera_fov, float passthrough_fov_degrees, std::uint32_t image_width,
                                            std::uint32_t image_height) {
  const float p = std::clamp(passthrough_fov_degrees, 45.0f, 170.0f);
  const float height =
      std::tan(camera_fov / 2.0f) * std::tan(p * kDegreesToRadians / 2.0f) * kPassthroughDistance * 2.0f;
  const float width = static_cast<float>(image_width) / static_cast<float>(image_height) * height;
  return {width, height};
}

void setup_passthrough(World& world) {
  const auto* args = world.get_resource<data::ZiVivazArgs>();
  if (args == nullptr) return;

  // The camera choice: a stored uid wins; a legacy stored id stays only
  // beside a uid (it is cleared here otherwise); the command line's id
  // comes before a stored one.
  std::optional<std::string> uid;
  std::optional<std::uint32_t> stored_id;
  if (auto* settings = world.get_resource<AppSettingsValue>()) {
    (void)kx::tarvel::data::clear_legacy_passthrough_camera_id(*settings);
    uid = settings->get().passthrough_camera_uid;
    stored_id = settings->get().passthrough_camera_id;
  }
  const std::optional<std::uint32_t> id = args->passthrough_camera_id ? args->passthrough_camera_id : stored_id;

  const auto* hand = world.get_resource<HandTrackingSettingsValue>();
  auto channels = PassthroughHandTrackingChannels::create(
      hand != nullptr ? hand->get().enabled : true,
      hand != nullptr ? detector_settings(hand->get()) : pt::HandDetectorSettings{}, args->hand_tracking);

  const HandVision* vision = world.get_resource<HandVision>();
  auto workers = pt::start_passthrough_workers<HandVision>(uid, id, channels, args->hand_tracking,
                                                           vision != nullptr ? *vision : HandVision{});
  if (!workers) {
    KX_ERROR(kLog, "Failed to create passthrough camera");
    return;
  }
  world.insert_resource(std::move(channels));
  Image image = Image::zeroed(kPassthroughImageWidth, kPassthroughImageHeight, TextureFormat::Rgba8UnormSrgb);
  const Handle<Image> handle = world.init_resource<Assets<Image>>().add(std::move(image));
  world.insert_resource(PassthroughImageState{handle, std::nullopt});
  world.insert_resource(PassthroughCameraState{uid, std::move(workers), {}});
}

void spawn_passthrough_background(Commands commands, ResMut<Assets<StandardMaterial>> materials,
                                  ResMut<Assets<Mesh>> meshes, Option<ResMut<PassthroughImageState>> image_state,
                                  Option<Res<data::ZiVivazArgs>> args, Option<Res<AppState>> app_state,
                                  Query<Entity, With<PassthroughBackground>> planes) {
  if (!planes.empty()) return;
  if (!image_state || !args || !app_state || !app_state->camera_entity) return;
  const Entity camera = *app_state->camera_entity;

  std::string_view name;
  Handle<StandardMaterial> material;
  Visibility visibility = Visibility::Inherited;
  if (args->passthrough_mode) {
    name = "passthrough background";
    material = materials->add(StandardMaterial{.base_color = Color::white(),
                                               .base_color_texture = image_state->image,
                                               .unlit = true,
                                               .cull_mode = CullMode::None,
                                               .alpha_mode = AlphaMode::Opaque});
    image_state->background_material = material;
  } else if (args->hand_tracking) {
    name = "hand-tracking projection plane";
    material = materials->add(StandardMaterial{.base_color = Color::linear(0, 0, 0, 0),
                                               .unlit = true,
                                               .cull_mode = CullMode::None,
                                               .alpha_mode = AlphaMode::Blend});
    visibility = Visibility::Hidden;
  } else {
    return;
  }
  const Handle<Mesh> mesh = meshes->add(Mesh::rectangle(1.0f, 1.0f));
  const Entity plane = commands
                           .spawn(Mesh3d{mesh}, MeshMaterial3d{material},
                                  Transform::from_xyz(0.0f, 0.0f, -kPassthroughDistance), visibility,
                                  PassthroughBackground{})
                           .id();
  commands.entity(camera).add_child(plane);
  KX_INFO(kLog, "Spawned {} on camera {}v{}", name, camera.index, camera.generation);
}

void sync_passthrough_visibility(Option<Res<AppSettingsValue>> settings, Option<Res<data::ZiVivazArgs>> args,
                                 Query<Visibility, With<PassthroughBackground>> planes) {
  if (!settings || !args) return;
  const Visibility target =
      args->passthrough_mode && settings->get().passthrough_enabled ? Visibility::Inherited : Visibility::Hidden;
  for (Visibility& v : planes) {
    if (v != target) v = target;
  }
}

void refresh_passthrough_camera(Option<Res<AppSettingsValue>> settings, Option<Res<data::ZiVivazArgs>> args,
                                Option<ResMut<PassthroughCameraState>> state,
                                Option<Res<PassthroughHandTrackingChannels>> channels, Res<HandVision> vision) {
  if (!state) return;
  state->retired.collect();
  if (!settings || !args || !channels) return;
  const std::optional<std::string>& wanted = settings->get().passthrough_camera_uid;
  if (wanted == state->camera_uid) return;
  // A switch takes the stored uid alone: neither the command line's id nor
  // a stored id is passed on.
  auto fresh = pt::start_passthrough_workers<HandVision>(wanted, std::nullopt, *channels, args->hand_tracking, *vision);
  if (!fresh) {
    KX_WARN(kLog, "Failed to switch passthrough camera");
    return;
  }
  state->replace_workers(std::move(fresh));
  state->camera_uid = wanted;
}

void update_passthrough_texture(Option<Res<data::ZiVivazArgs>> args, Option<Res<AppSettingsValue>> settings,
                                Option<Res<PassthroughImageState>> image_state,
                                Option<Res<PassthroughCameraState>> camera, ResMut<Assets<Image>> images,
                                ResMut<Assets<StandardMaterial>> materials, Local<PassthroughUploadState> upload) {
  if (!args || !args->passthrough_mode || !settings || !settings->get().passthrough_enabled || !image_state ||
      !camera || !camera->workers) {
    return;
  }
  std::optional<pt::PassthroughFrame> frame;
  const bool readable = camera->workers->image()->with(
      [&](std::optional<pt::PassthroughFrame>& slot) { frame = std::exchange(slot, std::nullopt); });
  if (!readable || !frame) {
    if (++upload->missed_frames % kMissedFramesWarning == 0) {
      KX_WARN(kLog, "Passthrough has not produced frames yet");
    }
    return;
  }
  upload->missed_frames = 0;
  Image* image = images->get_mut(image_state->image);
  if (image == nullptr) return;
  const bool resized = image->width != frame->width || image->height != frame->height;
  if (resized) image->resize(frame->width, frame->height);
  // The bytes move into the image; the engine uploads it this frame. (The
  // camera thread always delivers width x height x 4 bytes; anything else
  // would leave the image as it is.)
  (void)image->set_pixels(frame->width, frame->height, std::move(frame->rgba));
  if (!upload->material_refreshed || resized) {
    if (image_state->background_material) materials->mark_changed(*image_state->background_material);
    upload->material_refreshed = true;
  }
}

void update_passthrough_background_transform(Option<Res<AppSettingsValue>> settings, Option<Res<AppState>> app_state,
                                             Option<Res<data::ZiVivazArgs>> args,
                                             Option<Res<PassthroughImageState>> image_state,
                                             Res<Assets<Image>> images,
                                             Option<Res<PassthroughHandTrackingChannels>> channels,
                                             Query<const PerspectiveProjection> projections,
                                             Query<Transform, With<PassthroughBackground>> planes) {
  Transform* plane = planes.single();
  if (plane == nullptr || !settings || !args) return;
  const AppSettings& s = settings->get();

  float camera_fov = s.camera_fov_angle * kDegreesToRadians;
  if (app_state && app_state->camera_entity) {
    if (const PerspectiveProjection* projection = projections.get(*app_state->camera_entity)) {
      camera_fov = projection->fov;
    }
  }

  std::uint32_t width = kPassthroughImageWidth, height = kPassthroughImageHeight;
  if (args->passthrough_mode) {
    if (!image_state) return;
    const Image* image = images->get(image_state->image);
    if (image == nullptr) return;
    width = std::max<std::uint32_t>(image->width, 1);
    height = std::max<std::uint32_t>(image->height, 1);
  } else if (channels) {
    // The detector's frame size; 1920 x 1080 until the first result (and
    // when the slot is poisoned).
    channels->results->with([&](const HandDetectionResults& r) {
      if (r.frame_width != 0 && r.frame_height != 0) {
        width = r.frame_width;
        height = r.frame_height;
      }
    });
  }
  const PassthroughPlaneSize size = passthrough_plane_size(camera_fov, s.passthrough_fov_angle, width, height);
  plane->translation = Vec3(0.0f, 0.0f, -kPassthroughDistance);
  plane->scale = Vec3(size.width, size.height, 1.0f);
}

void release_passthrough_workers(MessageReader<AppExit> exits, Option<ResMut<PassthroughCameraState>> state) {
  if (exits.read().empty() || !state) return;
  state->release_workers();
}

void PassthroughPlugin::build(App& app) const {
  HandVision vision;
  if (camera_backend) vision.camera_backend = camera_backend;
  vision.camera_options = camera_options;
  app.insert_resource(std::move(vision));
  app.add_systems(Schedule::Startup, setup_passthrough);
  app.add_systems(Schedule::Update, spawn_passthrough_background, sync_passthrough_visibility,
                  refresh_passthrough_camera, update_passthrough_texture, update_passthrough_background_transform);
  app.add_systems(Schedule::Last, release_passthrough_workers);
}

tl::expected<std::shared_ptr<kx::camera_capture::CameraBackend>, std::string> camera_backend_from_env_value(
    std::string_view value) {
  namespace cc = kx::camera_capture;
  const std::string_view prefix = "synthetic";
  std::string_view format_name = "NV12";
  if (value.substr(0, prefix.size()) != prefix) {
    return tl::unexpected("KX_CAMERA_BACKEND: unknown camera back end \"" + std::string(value) +
                          "\"; expected synthetic or synthetic:<format>");
  }
  const std::string_view rest = value.substr(prefix.size());
  if (!rest.empty()) {
    if (rest.front() != ':') {
      return tl::unexpected("KX_CAMERA_BACKEND: unknown camera back end \"" + std::string(value) +
                            "\"; expected synthetic or synthetic:<format>");
    }
    format_name = rest.substr(1);
  }
  constexpr std::pair<std::string_view, cc::FourCC> kFormats[] = {
      {"NV12", cc::kNV12}, {"YUYV", cc::kYUYV}, {"BGRA", cc::kBGRA},
      {"RGBA", cc::kRGBA}, {"RGB3", cc::kRGB3}, {"MJPG", cc::kMJPG}};
  const auto* found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                   [&](const auto& f) { return f.first == format_name; });
  if (found == std::end(kFormats)) {
    return tl::unexpected("KX_CAMERA_BACKEND: unknown synthetic camera format \"" + std::string(format_name) +
                          "\"; expected NV12, YUYV, BGRA, RGBA, RGB3 or MJPG");
  }
  cc::SyntheticDevice camera;
  camera.name = "Synthetic Camera";
  camera.id = "synthetic:0";
  camera.format = found->second;
  camera.sizes = {{640, 480}};
  camera.frame_period = std::chrono::microseconds(33333);
  return std::make_shared<cc::SyntheticBackend>(std::vector{camera});
}

}  // namespace tarvel::plugins
