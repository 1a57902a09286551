// Image upload throughput of the OpenGL back end (ring and direct uploads)
// and of the Vulkan back end (staging ring) against memcpy of the same
// bytes, and the frame time of a workspace-like scene with four 1080p
// screens whose images change every frame, per back end. Needs an X
// display (run under xvfb-run). Target: uploads at least 50 % of memcpy
// bandwidth.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/default_plugins.hpp"

namespace {

using namespace kx::engine;
using WallClock = std::chrono::steady_clock;

double seconds_since(WallClock::time_point t) { return std::chrono::duration<double>(WallClock::now() - t).count(); }

struct UploadScene {
  App app;
  Handle<Image> target;
  std::vector<Handle<Image>> screens;

  UploadScene(RenderBackendKind backend, std::uint32_t target_w, std::uint32_t target_h, std::uint32_t screen_w,
              std::uint32_t screen_h, int count) {
    app.add_plugins(FrameCountPlugin{}, InputPlugin{}, WindowPlugin{.primary_window = std::nullopt}, TransformPlugin{},
                    CameraPlugin{}, VisibilityPlugin{}, GizmoPlugin{}, RenderPlugin{.backend = backend});
    auto& images = app.world().resource<Assets<Image>>();
    auto& meshes = app.world().resource<Assets<Mesh>>();
    auto& materials = app.world().resource<Assets<StandardMaterial>>();
    target = images.add(Image::render_target(target_w, target_h));
    app.world().spawn(Camera{.target = RenderTarget::image(target)}, PerspectiveProjection{},
                      Transform::from_xyz(0, 0, 6));
    const auto mesh = meshes.add(Mesh::rectangle(1.6f, 0.9f));
    for (int i = 0; i < count; ++i) {
      const auto img = images.add(Image::zeroed(screen_w, screen_h, TextureFormat::Bgra8UnormSrgb));
      screens.push_back(img);
      const auto mat = materials.add(StandardMaterial{.base_color_texture = img, .unlit = true, .cull_mode = CullMode::None});
      app.world().spawn(Mesh3d{mesh}, MeshMaterial3d{mat},
                        Transform::from_xyz(-1.8f + 1.2f * static_cast<float>(i % 4), 0.5f - static_cast<float>(i / 4), 0));
    }
  }

  // Swaps in a new frame for every screen (as a capture source hands over
  // its buffer), marking the images changed.
  void replace_frames(std::vector<std::vector<std::uint8_t>>& frames) {
    auto& images = app.world().resource<Assets<Image>>();
    for (std::size_t i = 0; i < screens.size(); ++i) std::swap(images.get_mut(screens[i])->data, frames[i]);
  }

  // Waits for the GPU: a read-back completes every earlier command.
  void sync() {
    auto slot = request_readback(app.world(), image_target(target));
    app.update();
    (void)slot->take();
  }
};

std::vector<std::vector<std::uint8_t>> make_frames(std::size_t count, std::size_t bytes) {
  std::vector<std::vector<std::uint8_t>> frames(count, std::vector<std::uint8_t>(bytes));
  for (std::size_t f = 0; f < count; ++f) {
    for (std::size_t i = 0; i < bytes; i += 64) frames[f][i] = static_cast<std::uint8_t>(i + f);
  }
  return frames;
}

// memcpy with the upload loop's memory pattern: two frames taking turns as
// the source, one destination of the same size.
double memcpy_gbps(std::size_t bytes, int iterations) {
  std::vector<std::vector<std::uint8_t>> src(2, std::vector<std::uint8_t>(bytes, 1));
  std::vector<std::uint8_t> dst(bytes);
  std::memcpy(dst.data(), src[0].data(), bytes);
  const auto start = WallClock::now();
  for (int i = 0; i < iterations; ++i) {
    auto& from = src[static_cast<std::size_t>(i) % 2];
    from[static_cast<std::size_t>(i) % bytes] = static_cast<std::uint8_t>(i);
    std::memcpy(dst.data(), from.data(), bytes);
  }
  const double s = seconds_since(start);
  volatile std::uint8_t sink = dst[static_cast<std::size_t>(iterations) % bytes];
  (void)sink;
  return static_cast<double>(bytes) * iterations / s / 1e9;
}

// Upload throughput: frames that replace the image, minus the same number
// of frames that do not (what a frame costs besides the upload).
double upload_gbps(RenderBackendKind backend, std::uint32_t w, std::uint32_t h, int iterations) {
  UploadScene scene(backend, 64, 64, w, h, 1);
  const std::size_t bytes = std::size_t{w} * h * 4;
  // Two frames take turns, as a capture source's buffers do.
  auto frames = make_frames(1, bytes);
  scene.sync();
  auto run = [&](bool upload) {
    const auto start = WallClock::now();
    for (int i = 0; i < iterations; ++i) {
      if (upload) scene.replace_frames(frames);
      scene.app.update();
    }
    scene.sync();
    return seconds_since(start);
  };
  const double idle = run(false);
  const double with_upload = run(true);
  return static_cast<double>(bytes) * iterations / std::max(with_upload - idle, 1e-9) / 1e9;
}

}  // namespace

int main() {
  kx::log::init_from_env("warn");
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "needs an X display: run under xvfb-run\n");
    return 1;
  }
  struct Size {
    std::uint32_t w, h;
    int iterations;
  };
  struct Mode {
    const char* name;
    RenderBackendKind backend;
    const char* gl_upload;  // KX_GL_UPLOAD
  };
  const Mode modes[] = {{"gl ring", RenderBackendKind::OpenGl, "ring"},
                        {"gl direct", RenderBackendKind::OpenGl, "direct"},
                        {"vulkan", RenderBackendKind::Vulkan, nullptr}};
  for (const Mode& m : modes) {
    if (m.gl_upload != nullptr) setenv("KX_GL_UPLOAD", m.gl_upload, 1);
    for (const Size s : {Size{1920, 1080, 120}, Size{3840, 2160, 40}}) {
      const std::size_t bytes = std::size_t{s.w} * s.h * 4;
      const double copy = memcpy_gbps(bytes, s.iterations);
      const double upload = upload_gbps(m.backend, s.w, s.h, s.iterations);
      std::printf("upload %-9s %4ux%-4u BGRA: %6.2f GB/s, memcpy %6.2f GB/s, ratio %5.1f %%\n", m.name, s.w, s.h,
                  upload, copy, 100.0 * upload / copy);
    }
    unsetenv("KX_GL_UPLOAD");
  }

  // Four 1080p screens, each image replaced every frame, drawn into a
  // 1920 x 1080 target.
  for (const RenderBackendKind backend : {RenderBackendKind::OpenGl, RenderBackendKind::Vulkan}) {
    UploadScene scene(backend, 1920, 1080, 1920, 1080, 4);
    auto frames = make_frames(4, std::size_t{1920} * 1080 * 4);
    scene.sync();
    constexpr int kFrames = 60;
    const auto start = WallClock::now();
    for (int i = 0; i < kFrames; ++i) {
      scene.replace_frames(frames);
      scene.app.update();
    }
    scene.sync();
    std::printf("frame time %-6s, four 1080p screens updated every frame: %.2f ms\n",
                backend == RenderBackendKind::Vulkan ? "vulkan" : "gl", 1000.0 * seconds_since(start) / kFrames);
  }
  return 0;
}
