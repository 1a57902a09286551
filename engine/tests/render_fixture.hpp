#pragma once
// An app that renders off-screen into an image through a real back end
// (under Xvfb: the OpenGL back end's device context needs a display), and
// reads the image back; pixel tests run on each back end.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "base/wait_until.hpp"
#include "engine/default_plugins.hpp"
#include "engine/glfw_plugin.hpp"

namespace kx::engine::test {

/// The back ends every pixel test runs on.
inline constexpr RenderBackendKind kBackends[] = {RenderBackendKind::OpenGl, RenderBackendKind::Vulkan};

inline std::string backend_name(const ::testing::TestParamInfo<RenderBackendKind>& info) {
  return info.param == RenderBackendKind::Vulkan ? "Vulkan" : "OpenGl";
}

/// Collects the error lines the render back ends log while it lives (the
/// Vulkan validation layer's findings among them when KX_VULKAN_VALIDATION
/// is set); every line still goes to standard error.
class RenderErrorWatch {
 public:
  RenderErrorWatch() {
    kx::log::set_sink([this](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      if (line.find(" ERROR engine::render") == std::string_view::npos) return;
      std::lock_guard lock(mutex_);
      errors_.emplace_back(line);
    });
  }
  ~RenderErrorWatch() {
    kx::log::set_sink([](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); });
  }
  RenderErrorWatch(const RenderErrorWatch&) = delete;
  RenderErrorWatch& operator=(const RenderErrorWatch&) = delete;
  std::vector<std::string> errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> errors_;  // guarded by mutex_
};

/// A test run once per back end (`GetParam()`); it fails when the back end
/// logs an error.
class BackendTest : public ::testing::TestWithParam<RenderBackendKind> {
 protected:
  void TearDown() override {
    for (const std::string& e : watch_.errors()) ADD_FAILURE() << "render back end error: " << e;
  }

 private:
  RenderErrorWatch watch_;
};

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
  explicit OffscreenApp(RenderBackendKind backend, Color clear = Color::srgb_u8(0, 0, 255),
                        std::uint32_t size = kSize) {
    app.add_plugins(FrameCountPlugin{}, InputPlugin{}, WindowPlugin{.primary_window = std::nullopt}, TransformPlugin{},
                    CameraPlugin{}, VisibilityPlugin{}, UiPlugin{}, GizmoPlugin{}, ScenePlugin{}, PickingPlugin{},
                    RenderPlugin{.backend = backend});
    target = images().add(Image::render_target(size, size));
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

/// Runs windowed frames until `done` holds after one, or a generous limit
/// passes.
template <class F>
bool frames_until(App& app, F done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return kx::wait_until(
      [&] {
        run_glfw_frame(app);
        return done();
      },
      limit, std::chrono::milliseconds(0));
}

}  // namespace kx::engine::test
