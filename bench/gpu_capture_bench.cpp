// Monitor capture throughput: frames per second and bytes per second of the
// capture thread's per-frame work (the server's copy of the screen into
// shared memory, read in bands, and the copy into the shared frame buffer,
// which overlap), and of capture plus upload to the OpenGL
// back end (the render world's upload of each newer frame, through an engine
// image whose pixels the shared buffer lends), at 1920x1080 and 3840x2160,
// beside memcpy of the same bytes in the same run. Capture plus upload is
// measured twice: one frame after the other on one thread, and as the
// renderer runs it, a capture thread beside the render thread.
//
// It starts its own Xvfb for each size (Xvfb must be installed; no display
// is needed). Target: capture plus upload at least 50 % of memcpy's bytes
// per second at 3840x2160. Run: build/default/bench/gpu_capture_bench [frames]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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
  const double bytes = static_cast<double>(width) * height * 4;

  // Warm up: the first grab makes the shared-memory image and the texture.
  auto first = (*source)->grab();
  if (!first || first->status != GrabStatus::Frame) {
    std::printf("%dx%d: no frame\n", width, height);
    return;
  }
  (void)handle_captured_frame(handler, first->frame);

  auto start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    auto g = (*source)->grab();
    if (g && g->frame.rows_ready) (void)g->frame.rows_ready(g->frame.height);
  }
  const double grab_s = seconds_since(start);

  start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    auto g = (*source)->grab();
    (void)handle_captured_frame(handler, g->frame);
    (void)rx.try_recv();
  }
  const double capture_s = seconds_since(start);

  auto last = (*source)->grab();
  if (last->frame.rows_ready) (void)last->frame.rows_ready(last->frame.height);
  start = Clock::now();
  for (int i = 0; i < frames; ++i) handler.texture->write(last->frame.pixels, last->frame.stride);
  const double write_s = seconds_since(start);

  // Capture plus upload, one frame after the other.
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
  // The upload alone, the same frame again and again.
  start = Clock::now();
  handler.texture->lend([&](std::vector<std::uint8_t>& pixels, std::uint64_t) {
    installed.image.data.swap(pixels);
    for (int i = 0; i < frames; ++i) (*backend)->write_image(image, installed.image);
    installed.image.data.swap(pixels);
  });
  const double upload_s = seconds_since(start);

  start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    auto g = (*source)->grab();
    (void)handle_captured_frame(handler, g->frame);
    (void)rx.try_recv();
    (void)upload_newest_frame(**backend, image, installed);
  }
  const double serial_s = seconds_since(start);

  // As the renderer runs it: the capture thread grabs and copies while the
  // render thread uploads the newest frame.
  std::atomic<bool> stop{false};
  std::thread capture([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      auto g = (*source)->grab();
      if (g && g->status == GrabStatus::Frame) (void)handle_captured_frame(handler, g->frame);
    }
  });
  int uploaded = 0;
  start = Clock::now();
  while (uploaded < frames) {
    while (rx.try_recv()) {
    }
    if (upload_newest_frame(**backend, image, installed)) {
      ++uploaded;
    } else {
      std::this_thread::yield();
    }
  }
  const double pipelined_s = seconds_since(start);
  stop = true;
  capture.join();

  std::vector<std::uint8_t> from(static_cast<std::size_t>(bytes), 1), to(static_cast<std::size_t>(bytes));
  start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    std::memcpy(to.data(), from.data(), from.size());
    asm volatile("" : : "r"(to.data()) : "memory");
  }
  const double memcpy_s = seconds_since(start);

  auto line = [&](const char* what, double s) {
    std::printf("%dx%d %-36s %8.1f frames/s %8.2f GB/s\n", width, height, what, frames / s,
                frames * bytes / s / 1e9);
  };
  line("monitor read (XShm)", grab_s);
  line("monitor read + shared buffer copy", capture_s);
  line("shared buffer copy of one frame", write_s);
  line("GL upload of one frame", upload_s);
  line("capture + GL upload, one thread", serial_s);
  line("capture + GL upload, two threads", pipelined_s);
  line("memcpy of the same bytes", memcpy_s);
  std::printf("%dx%d capture + GL upload (two threads) is %.0f %% of memcpy\n", width, height,
              100.0 * memcpy_s / pipelined_s);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
  run(1920, 1080, frames);
  run(3840, 2160, frames / 2 > 0 ? frames / 2 : 1);
  return 0;
}
