#pragma once
// A headless workspace for the hand-tracking tests: an app on a fake clock
// with the two settings values in a temp folder, the camera at the origin
// looking down -Z with a 90 degree vertical view, and the image plane 60
// units in front of it. With a passthrough field of view of 90 degrees the
// plane shows the camera image exactly over the view: a 640 × 480 frame
// point (x, y) lies in the direction ((x / 640 - 0.5) · 160, (0.5 - y / 480) · 120, -60).

#include <numbers>

#include "common_qor/storage_manager.hpp"
#include "data/app_settings.hpp"
#include "data/hand_tracking_settings.hpp"
#include "engine/camera.hpp"
#include "engine/transform.hpp"
#include "plugins/hand_gizmos.hpp"
#include "plugins/passthrough_hand_tracking.hpp"
#include "plugins/resource_register.hpp"
#include "workspace_fixture.hpp"

namespace tarvel::plugins::testing {

inline constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2;

struct HandTrackingFixture : WorkspaceFixture {
  kx::engine::Entity camera;
  kx::engine::Entity plane;

  HandTrackingFixture() {
    using namespace kx::engine;
    app.insert_resource(
        kx::storage_manager::create_persistent("hand_tracking_settings", kx::tarvel::data::HandTrackingSettings{}));
    app.insert_resource(kx::storage_manager::create_persistent("app_settings", kx::tarvel::data::AppSettings{}));
    app.insert_resource(AppState{});
    camera = app.world().spawn(GlobalTransform{}, PerspectiveProjection{.fov = kQuarterTurn});
    app.world().resource<AppState>().camera_entity = camera;
    plane = app.world().spawn(GlobalTransform::from(Transform::from_xyz(0, 0, -60)), PassthroughBackground{});
  }

  kx::tarvel::data::HandTrackingSettings& hand_settings() {
    return app.world().resource<HandTrackingValue>().get_mut();
  }
  kx::tarvel::data::AppSettings& app_settings() { return app.world().resource<AppSettingsValue>().get_mut(); }
};

}  // namespace tarvel::plugins::testing
