// Pose to photon on the real `tarvel` binary: a datagram sent to the remote
// pose source turns the view, and the renderer's window is read back from
// the X server until its picture changes. Each datagram goes out at a random
// moment and only once the picture is at rest again. Reported: median and
// 99th percentile against one fixed step (15.625 ms, when the glasses'
// events are taken in) plus one frame period of the display (60 Hz).
//
// The desktop: the server's output (1280x720) with a still window shown on
// a screen, and the glasses' 1920x1080 display right of it, where the
// renderer opens. Run under an X server wide enough for both, e.g.
//   xvfb-run -a -s "-screen 0 3840x1080x24" build/default/bench/tarvel_pose_to_photon_bench [samples] [opengl|vulkan]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "base/wait_until.hpp"
#include "common_qor/cli_args.hpp"
#include "common_qor/json/json.hpp"
#include "common_qor/monitor_handler.hpp"
#include "platform_monitors/monitors.hpp"
#include "bench_support.hpp"
#include "renderer_setup.hpp"
#include "tarvel_net_client.hpp"
#include "tarvel_process.hpp"

// Last: Xlib's macros would break the headers above.
#include "support/x11_desktop.hpp"

#include <X11/Xutil.h>

using namespace std::chrono;
using namespace std::chrono_literals;
using namespace tarvel::test;
namespace cq = kx::common_qor;

namespace {

constexpr duration<double, std::milli> kFixedStep{15.625};
constexpr duration<double, std::milli> kFramePeriod{1000.0 / 60.0};
constexpr const char* kRendererTitle = "KelmoXR ZiVivaz";
constexpr const char* kShownTitle = "kx photon window";

/// Six doubles: x, y, z, yaw, pitch, roll (OpenTrack's UDP form).
std::string pose(double yaw) {
  double v[6] = {0, 0, 0, yaw, 0, 0};
  return std::string(reinterpret_cast<const char*>(v), sizeof v);
}

/// A viewable top-level window with this title, or 0.
::Window find_window(::Display* dpy, const std::string& title) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    XWindowAttributes a{};
    if (XFetchName(dpy, children[i], &name) != 0 && name != nullptr && title == name &&
        XGetWindowAttributes(dpy, children[i], &a) != 0 && a.map_state == IsViewable) {
      found = children[i];
    }
    if (name != nullptr) XFree(name);
  }
  if (children != nullptr) XFree(children);
  return found;
}

/// One row of the window's pixels (its middle row), as the X server has it.
std::vector<std::uint32_t> middle_row(::Display* dpy, ::Window w, int width, int height) {
  std::vector<std::uint32_t> row;
  XImage* img = XGetImage(dpy, w, 0, height / 2, static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
  if (img == nullptr) return row;
  row.reserve(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) row.push_back(static_cast<std::uint32_t>(XGetPixel(img, x, 0)));
  XDestroyImage(img);
  return row;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 200;
  const bool vulkan = argc > 2 && std::string(argv[2]) == "vulkan";
  ::Display* dpy = kx::platform::x11_test::test_display();
  kx::platform::x11_test::prepare_desktop(dpy, 1280, 720);
  kx::platform::RandrMonitors monitors;
  auto glasses = monitors.add({1920, 1080, 60, "Glasses"});
  if (!glasses) {
    std::printf("cannot add the glasses' display: %s\n", glasses.error().c_str());
    return 1;
  }
  std::printf("pose to photon (%s), load average %s\n", vulkan ? "Vulkan" : "OpenGL",
              kx::bench::load_average_text().c_str());

  const ::Window shown = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 100, 100, 640, 480, 0, 0, 0x00FF00);
  XStoreName(dpy, shown, kShownTitle);
  XMapRaised(dpy, shown);
  XSync(dpy, False);
  cq::CliArgs cli;
  cli.monitor = cq::rendering_window_of(*glasses);
  cli.initial_rendering_monitors = {kx::bench::picked_window(kShownTitle, 100, 100, 640, 480)};

  TempDir dir;
  auto feeder = udp_socket();
  const std::uint16_t remote_port = bound_port(udp_socket().fd());
  std::vector<std::string> args{"--ar-device-type", R"({"Remote":"127.0.0.1:)" + std::to_string(remote_port) + R"("})",
                                "--json", kx::json::to_string(cli)};
  if (vulkan) args.insert(args.end(), {"--use-vulkan", "true"});
  TarvelProcess renderer(args, kx::bench::renderer_environment(dir.path, "warn"));
  ::Window window = 0;
  if (!kx::wait_until([&] { return (window = find_window(dpy, kRendererTitle)) != 0; }, 60s, 50ms) ||
      !renderer.wait_for_output("Pipelines is ready\n", 60s)) {
    std::printf("the renderer did not open its window\n%s\n", renderer.err().c_str());
    return 1;
  }
  XWindowAttributes attrs{};
  XGetWindowAttributes(dpy, window, &attrs);
  const int width = attrs.width, height = attrs.height;

  // At rest: the middle row unchanged for `quiet`.
  auto settle = [&](milliseconds quiet) {
    auto row = middle_row(dpy, window, width, height);
    auto since = steady_clock::now();
    return kx::wait_until(
        [&] {
          auto now = middle_row(dpy, window, width, height);
          if (now != row) {
            row = std::move(now);
            since = steady_clock::now();
          }
          return steady_clock::now() - since >= quiet;
        },
        30s, 5ms);
  };
  // The glasses' notices come and go at the bottom; the middle row is
  // clear of them. The first pose brings the view to yaw 0.
  udp_send(feeder, remote_port, pose(0.0).data(), 48);
  if (!settle(1s)) {
    std::printf("the view does not come to rest\n");
    return 1;
  }

  std::mt19937 random(7);
  std::uniform_int_distribution<long> phase(0, 2 * static_cast<long>(kFixedStep.count() * 1000));
  std::vector<double> latency_ms;
  int unseen = 0;
  for (int i = 0; i < samples; ++i) {
    const auto before = middle_row(dpy, window, width, height);
    std::this_thread::sleep_for(microseconds(phase(random)));
    const std::string datagram = pose(i % 2 == 0 ? 4.0 : 0.0);
    const auto sent = steady_clock::now();
    udp_send(feeder, remote_port, datagram.data(), datagram.size());
    const bool changed = kx::wait_until([&] { return middle_row(dpy, window, width, height) != before; }, 2s, 0ms);
    if (changed) {
      latency_ms.push_back(duration<double, std::milli>(steady_clock::now() - sent).count());
    } else {
      ++unseen;
    }
    if (!settle(300ms)) break;
  }
  renderer.signal(SIGTERM);
  renderer.finish(30s);
  XDestroyWindow(dpy, shown);
  XSync(dpy, False);

  const double reference = (kFixedStep + kFramePeriod).count();
  const double median = percentile(latency_ms, 0.5), p99 = percentile(latency_ms, 0.99);
  std::printf("datagram -> changed picture: median %.1f ms (%.0f %% of %.1f ms), p99 %.1f ms (%.0f %%), %zu samples, "
              "%d without a change\n",
              median, 100.0 * median / reference, reference, p99, 100.0 * p99 / reference, latency_ms.size(), unseen);
  std::printf("reference: one fixed step (%.3f ms) plus one frame period at 60 Hz (%.3f ms); load average after %s\n",
              kFixedStep.count(), kFramePeriod.count(), kx::bench::load_average_text().c_str());
  return 0;
}
