// Monitor capture throughput: frames per second and bytes per second of the
// capture thread's per-frame work (the server's copy of the screen into
// shared memory, read in bands, handed into the shared texture), and of
// capture plus upload to the OpenGL back end (the render world's upload of
// each newer frame, straight from that memory), at 1920x1080 and 3840x2160,
// beside memcpy of the same bytes. Capture plus upload is measured twice:
// one frame after the other on one thread, and as the renderer runs it, a
// capture thread beside the render thread. Every measurement that uploads
// waits for the GPU at its end. The measurements run by turns, five times
// (the medians are printed), and memcpy copies from frames that together
// exceed the last-level cache, as a new frame comes from memory.
//
// It starts its own Xvfb for each size (Xvfb must be installed; no display
// is needed). Target: capture plus upload (two threads) at least 60 % of
// memcpy's bytes per second at 3840x2160.
// Run: build/default/bench/gpu_capture_bench [frames per measurement]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>

#include "bench_support.hpp"
#include "engine/render/render_backend.hpp"
#include "gpu_capture/capture_handler.hpp"
#include "gpu_capture/texture_upload.hpp"
#include "gpu_capture/x11_capture_source.hpp"

extern char** environ;

using namespace kx::tarvel::gpu_capture;
using Clock = std::chrono::steady_clock;

namespace {

/// An Xvfb server of one screen size, stopped when this goes away.
class Xvfb {
 public:
  Xvfb(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string displayfd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", displayfd, "-screen", "0", screen, "-nolisten", "tcp", "-ac"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buf[32] = {};
    std::size_t got = 0;
    // Xvfb writes its display number and a newline once it accepts clients.
    while (pid_ > 0 && got < sizeof buf - 1) {
      ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (std::memchr(buf, '\n', got)) break;
    }
    close(fds[0]);
    if (got > 0) display_ = ":" + std::string(buf, std::strcspn(buf, "\n"));
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Waits until the GPU has done every command issued so far: an upload is
// done when the texture holds the pixels, not when it was asked for.
void finish_gpu() { glFinish(); }

void run(int width, int height, int frames) {
  Xvfb server(width, height);
  if (server.display().empty()) {
    std::printf("%dx%d: cannot start Xvfb\n", width, height);
    return;
  }
  setenv("DISPLAY", server.display().c_str(), 1);
  CaptureSessionOptions options;  // no target: the whole screen
  options.cursor_visible = false;
  auto source = open_x11_source(options);
  if (!source) {
    std::printf("%dx%d: %s\n", width, height, source.error().c_str());
    return;
  }
  auto [tx, rx] = kx::bounded<CaptureFrameNotice>(2);
  CaptureHandler handler{std::move(tx), std::make_shared<const CaptureBridge>(), nullptr};
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;

  // Warm up: the first grab makes the shared-memory image and the texture.
  auto first = (*source)->grab();
  if (!first || first->status != GrabStatus::Frame) {
    std::printf("%dx%d: no frame\n", width, height);
    return;
  }
  (void)handle_captured_frame(handler, first->frame);
  (void)rx.try_recv();

  auto backend = kx::engine::create_render_backend(kx::engine::RenderBackendKind::OpenGl);
  if (!backend) {
    std::printf("%dx%d: no OpenGL back end: %s\n", width, height, backend.error().c_str());
    return;
  }
  const kx::engine::AssetId image{0, 0};
  InstalledCapture installed;
  (void)import_shared_texture(CaptureFrameNotice{handler.texture, static_cast<std::uint32_t>(width),
                                                 static_cast<std::uint32_t>(height)},
                              installed);
  (void)upload_newest_frame(**backend, image, installed);  // creates the texture
  finish_gpu();

  auto grab = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
      auto g = (*source)->grab();
      if (g && g->frame.rows_ready) (void)g->frame.rows_ready(g->frame.height);
    }
    return seconds_since(start);
  };
  auto capture = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
      auto g = (*source)->grab();
      (void)handle_captured_frame(handler, g->frame);
      (void)rx.try_recv();
    }
    return seconds_since(start);
  };
  // The upload alone, the same frame again and again.
  auto upload = [&] {
    const auto start = Clock::now();
    handler.texture->lend([&](std::span<const std::uint8_t> pixels, std::uint64_t) {
      for (int i = 0; i < frames; ++i) (*backend)->write_image_from(image, installed.image, pixels);
    });
    finish_gpu();
    return seconds_since(start);
  };
  // Capture plus upload, one frame after the other.
  auto serial = [&] {
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
      auto g = (*source)->grab();
      (void)handle_captured_frame(handler, g->frame);
      (void)rx.try_recv();
      (void)upload_newest_frame(**backend, image, installed);
    }
    finish_gpu();
    return seconds_since(start);
  };
  // As the renderer runs it: the capture thread reads frames while the
  // render thread uploads the newest frame.
  auto pipelined = [&] {
    std::atomic<bool> stop{false};
    const auto start = Clock::now();
    std::thread capture_thread([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        auto g = (*source)->grab();
        if (g && g->status == GrabStatus::Frame) (void)handle_captured_frame(handler, g->frame);
      }
    });
    int uploaded = 0;
    while (uploaded < frames) {
      while (rx.try_recv()) {
      }
      if (upload_newest_frame(**backend, image, installed)) {
        ++uploaded;
      } else {
        std::this_thread::yield();
      }
    }
    finish_gpu();
    const double s = seconds_since(start);
    stop = true;
    capture_thread.join();
    return s;
  };
  auto memory = kx::bench::frames_beyond_cache(bytes);
  std::vector<std::uint8_t> copy_to(bytes);
  std::size_t next = 0;
  auto copy = [&] { return kx::bench::memcpy_seconds(memory, copy_to, frames, next); };

  constexpr int kRounds = 5;
  const auto t = kx::bench::interleaved_medians(kRounds, {grab, capture, upload, serial, pipelined, copy});
  const char* what[] = {"monitor read (XShm)",
                        "monitor read + into the shared texture",
                        "GL upload of one frame",
                        "capture + GL upload, one thread",
                        "capture + GL upload, two threads",
                        "memcpy from memory"};
  for (std::size_t i = 0; i < t.size(); ++i) {
    std::printf("%dx%d %-40s %8.1f frames/s %8.2f GB/s\n", width, height, what[i], frames / t[i],
                static_cast<double>(frames) * static_cast<double>(bytes) / t[i] / 1e9);
  }
  std::printf("%dx%d capture + GL upload (two threads) is %.0f %% of memcpy\n", width, height,
              100.0 * t[5] / t[4]);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  run(1920, 1080, frames);
  run(3840, 2160, frames / 2 > 0 ? frames / 2 : 1);
  return 0;
}
