#pragma once
// An app that renders off-screen into an image through the real back end
// (under Xvfb: the OpenGL back end's device context needs a display), and
// reads the image back.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/default_plugins.hpp"

namespace kx::engine::test {

inline std::string rgba_text(std::array<std::uint8_t, 4> px) {
  return "(" + std::to_string(px[0]) + ", " + std::to_string(px[1]) + ", " + std::to_string(px[2]) + ", " +
         std::to_string(px[3]) + ")";
}

/// Whether two pixels agree within `tolerance` per channel.
inline ::testing::AssertionResult near_rgba(std::array<std::uint8_t, 4> actual, std::array<std::uint8_t, 4> expected,
                                            int tolerance = 3) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(int(actual[i]) - int(expected[i])) > tolerance) {
      return ::testing::AssertionFailure() << "pixel " << rgba_text(actual) << " is not " << rgba_text(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

struct OffscreenApp {
  static constexpr std::uint32_t kSize = 64;
  App app;
  Handle<Image> target;
  Entity camera;

  /// A camera at (0, 0, 1) looking down -Z with a 90 degree vertical view:
  /// at z = 0 the image covers x and y from -1 to 1.
  explicit OffscreenApp(Color clear = Color::srgb_u8(0, 0, 255)) {
    app.add_plugins(FrameCountPlugin{}, InputPlugin{}, WindowPlugin{.primary_window = std::nullopt}, TransformPlugin{},
                    CameraPlugin{}, VisibilityPlugin{}, UiPlugin{}, GizmoPlugin{}, ScenePlugin{}, PickingPlugin{},
                    RenderPlugin{});
    target = images().add(Image::render_target(kSize, kSize));
    camera = app.world().spawn(Camera{.target = RenderTarget::image(target), .clear_color = ClearColorConfig::custom(clear)},
                               PerspectiveProjection{.fov = 1.5707964f}, Transform::from_xyz(0, 0, 1));
  }

  Assets<Image>& images() { return app.world().resource<Assets<Image>>(); }
  Assets<Mesh>& meshes() { return app.world().resource<Assets<Mesh>>(); }
  Assets<StandardMaterial>& materials() { return app.world().resource<Assets<StandardMaterial>>(); }

  Handle<StandardMaterial> unlit(Color color, std::optional<Handle<Image>> texture = std::nullopt) {
    return materials().add(StandardMaterial{.base_color = color,
                                            .base_color_texture = texture,
                                            .unlit = true,
                                            .cull_mode = CullMode::None});
  }

  /// Runs one frame and returns the target's pixels.
  ReadbackImage frame() {
    auto slot = request_readback(app.world(), image_target(target));
    app.update();
    auto img = slot->take();
    EXPECT_TRUE(img.has_value()) << "no read-back";
    return img.value_or(ReadbackImage{});
  }
};

}  // namespace kx::engine::test
