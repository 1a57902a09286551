// Image upload throughput of the OpenGL back end (ring and direct uploads)
// and of the Vulkan back end (staging ring) against memcpy of the same
// bytes, and the frame time of a workspace-like scene with four 1080p
// screens whose images change every frame, per back end. Uploads and
// memcpy run by turns (the medians of five turns each), both from a set of
// frames larger than the last-level cache, as new frames come from memory;
// each upload measurement ends with a read-back, which waits for the GPU.
// Needs an X display (run under xvfb-run). Target: uploads at least 50 % of
// memcpy at 1920x1080 on both OpenGL paths.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_support.hpp"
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

// Seconds for `iterations` frames of `scene`, each with a new image (the
// next of `frames`, swapped in as a capture source hands over its buffer)
// or, without `upload`, with the same one.
double frames_seconds(UploadScene& scene, std::vector<std::vector<std::uint8_t>>& frames, std::size_t& next,
                      int iterations, bool upload) {
  auto& images = scene.app.world().resource<Assets<Image>>();
  const auto start = WallClock::now();
  for (int i = 0; i < iterations; ++i) {
    if (upload) std::swap(images.get_mut(scene.screens[0])->data, frames[next++ % frames.size()]);
    scene.app.update();
  }
  scene.sync();
  return seconds_since(start);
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
  constexpr int kRounds = 5;
  for (const Size size : {Size{1920, 1080, 30}, Size{3840, 2160, 10}}) {
    const std::size_t bytes = std::size_t{size.w} * size.h * 4;
    auto frames = kx::bench::frames_beyond_cache(bytes);
    std::vector<std::uint8_t> copy_to(bytes);
    std::size_t next = 0;
    for (const Mode& m : modes) {
      if (m.gl_upload != nullptr) setenv("KX_GL_UPLOAD", m.gl_upload, 1);
      UploadScene scene(m.backend, 64, 64, size.w, size.h, 1);
      scene.sync();
      (void)frames_seconds(scene, frames, next, 2, true);  // the texture and the upload path's buffers are made
      const int n = size.iterations;
      // An upload costs what frames with one take beyond frames without.
      const auto t = kx::bench::interleaved_medians(
          kRounds, {[&] { return frames_seconds(scene, frames, next, n, false); },
                    [&] { return frames_seconds(scene, frames, next, n, true); },
                    [&] { return kx::bench::memcpy_seconds(frames, copy_to, n, next); }});
      const double upload = static_cast<double>(bytes) * n / std::max(t[1] - t[0], 1e-9);
      const double copy = static_cast<double>(bytes) * n / t[2];
      std::printf("upload %-9s %4ux%-4u BGRA: %6.2f GB/s, memcpy %6.2f GB/s, ratio %5.1f %%\n", m.name, size.w,
                  size.h, upload / 1e9, copy / 1e9, 100.0 * upload / copy);
      unsetenv("KX_GL_UPLOAD");
    }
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
