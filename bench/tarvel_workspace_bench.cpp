// The workspace's frame loop on the real `tarvel` binary, with the glasses
// still (a remote pose source that sends nothing):
//  - idle cost: CPU use of the renderer process while nothing moves, with
//    a still window on a screen and with a still 3840x2160 monitor on one
//    (target: at most 5 % of one core on llvmpipe), and the frames it drew
//    meanwhile (a still workspace draws none);
//  - shown / captured: while a window on the captured monitor (captured at
//    its full 3840x2160) changes 60 times a second, frames drawn per second
//    against frames captured (target: at least 80 %, up to the display's
//    rate), from the renderer's debug log ("frame N drawn", "capture frame
//    N uploaded": the frame numbers an upload skips were never shown).
// The renderer's busiest threads are listed with their share of a core, and
// so is the X server, which the captures and the renderer's presents share.
//
// Run under an X server with room for a 3840x2160 monitor and the glasses'
// 1920x1080 display right of it, e.g.
//   xvfb-run -a -s "-screen 0 5760x2160x24" build/default/bench/tarvel_workspace_bench [seconds] [opengl|vulkan]

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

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

using namespace std::chrono;
using namespace std::chrono_literals;
using namespace tarvel::test;
using kx::bench::cpu_seconds;

namespace cq = kx::common_qor;

namespace {

struct ThreadTimes {
  std::string name;
  double cpu = 0.0;
};

/// CPU seconds of each thread of `pid`, by thread id.
std::map<std::string, ThreadTimes> thread_times(pid_t pid) {
  std::map<std::string, ThreadTimes> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const std::string tid = e->d_name;
    if (tid == "." || tid == "..") continue;
    std::ifstream comm(dir + "/" + tid + "/comm");
    std::string name;
    std::getline(comm, name);
    out[tid] = {name, cpu_seconds(dir + "/" + tid + "/stat")};
  }
  closedir(d);
  return out;
}

/// The X server of $DISPLAY (an Xvfb or Xorg whose command line names the
/// display), or -1.
pid_t x_server_pid() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) return -1;
  DIR* d = opendir("/proc");
  if (d == nullptr) return -1;
  pid_t found = -1;
  while (dirent* e = readdir(d)) {
    const std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + pid + "/cmdline");
    std::string arg;
    bool server = false, ours = false;
    for (int i = 0; std::getline(in, arg, '\0'); ++i) {
      if (i == 0) server = arg.ends_with("Xvfb") || arg.ends_with("Xorg");
      if (arg == display) ours = true;
    }
    if (server && ours) found = static_cast<pid_t>(std::stol(pid));
  }
  closedir(d);
  return found;
}

/// Counts and frame numbers of the renderer's debug lines in `log`.
struct LogCounts {
  std::size_t drawn = 0;
  std::size_t uploads = 0;
  std::uint64_t first_capture = 0, last_capture = 0;
};

LogCounts count_lines(const std::string& log) {
  LogCounts c;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(" engine::render: frame ") != std::string::npos && line.ends_with(" drawn")) ++c.drawn;
    const auto at = line.find("capture frame ");
    if (at != std::string::npos && line.ends_with(" uploaded")) {
      const std::uint64_t n = std::stoull(line.substr(at + 14));
      if (c.uploads++ == 0) c.first_capture = n;
      c.last_capture = n;
    }
  }
  return c;
}

/// A window on the captured monitor whose colour changes at `hz`, from a
/// connection of its own.
class ChangingWindow {
 public:
  ChangingWindow(int x, int y, int width, int height, int hz) : dpy_(XOpenDisplay(nullptr)) {
    XSetWindowAttributes a{};
    a.override_redirect = True;
    window_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), x, y, width, height, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWOverrideRedirect, &a);
    XMapRaised(dpy_, window_);
    gc_ = XCreateGC(dpy_, window_, 0, nullptr);
    XSync(dpy_, False);
    thread_ = std::thread([this, width, height, hz] {
      const auto start = steady_clock::now();
      for (long i = 0; !stop_; ++i) {
        XSetForeground(dpy_, gc_, (i % 2) != 0 ? 0xFF0000 : 0x0000FF);
        XFillRectangle(dpy_, window_, gc_, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XFlush(dpy_);
        std::this_thread::sleep_until(start + nanoseconds(1'000'000'000 / hz) * (i + 1));
      }
    });
  }
  ~ChangingWindow() {
    stop_ = true;
    thread_.join();
    XFreeGC(dpy_, gc_);
    XDestroyWindow(dpy_, window_);
    XCloseDisplay(dpy_);
  }

 private:
  ::Display* dpy_;
  ::Window window_ = 0;
  GC gc_{};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class Workspace {
 public:
  Workspace(const kx::platform::MonitorInfo& glasses, const cq::RenderingWindow& shown, bool vulkan) {
    cq::CliArgs cli;
    cli.monitor = cq::rendering_window_of(glasses);
    cli.initial_rendering_monitors = {shown};
    std::vector<std::string> args{"--ar-device-type", R"({"Remote":"127.0.0.1:)" + std::to_string(port_) + R"("})",
                                  "--json", kx::json::to_string(cli)};
    if (vulkan) args.insert(args.end(), {"--use-vulkan", "true"});
    process_ = std::make_unique<TarvelProcess>(
        args, kx::bench::renderer_environment(dir_.path, "warn,engine::render=debug,tarvel::gpu_capture=debug"));
  }
  ~Workspace() {
    process_->signal(SIGTERM);
    process_->finish(30s);
  }

  /// Waits until the renderer is up and then draws nothing for `quiet`.
  bool settle(milliseconds quiet, seconds limit = 60s) {
    if (!process_->wait_for_output("Pipelines is ready\n", limit)) return false;
    std::size_t seen = count_lines(process_->err()).drawn;
    auto last_change = steady_clock::now();
    return kx::wait_until(
        [&] {
          const std::size_t now = count_lines(process_->err()).drawn;
          if (now != seen) {
            seen = now;
            last_change = steady_clock::now();
          }
          return steady_clock::now() - last_change >= quiet;
        },
        limit, 50ms);
  }

  struct Window {
    double wall = 0, cpu = 0, x_server_cpu = 0;
    LogCounts log;
    std::vector<ThreadTimes> busiest;
  };
  /// Runs `seconds` and reports what the renderer did meanwhile.
  Window measure(seconds length) {
    const pid_t pid = process_->pid();
    const std::size_t log_from = process_->err().size();
    const auto threads_before = thread_times(pid);
    const pid_t x_server = x_server_pid();
    const double cpu0 = cpu_seconds(pid), x_cpu0 = cpu_seconds(x_server);
    const auto start = steady_clock::now();
    std::this_thread::sleep_for(length);
    Window w;
    w.cpu = cpu_seconds(pid) - cpu0;
    w.x_server_cpu = cpu_seconds(x_server) - x_cpu0;
    w.wall = duration<double>(steady_clock::now() - start).count();
    for (const auto& [tid, t] : thread_times(pid)) {
      const auto before = threads_before.find(tid);
      w.busiest.push_back({t.name, t.cpu - (before != threads_before.end() ? before->second.cpu : 0.0)});
    }
    std::sort(w.busiest.begin(), w.busiest.end(), [](const auto& a, const auto& b) { return a.cpu > b.cpu; });
    w.busiest.resize(std::min<std::size_t>(w.busiest.size(), 5));
    w.log = count_lines(process_->err().substr(log_from));
    return w;
  }

 private:
  TempDir dir_;
  std::uint16_t port_ = bound_port(udp_socket().fd());
  std::unique_ptr<TarvelProcess> process_;
};

void print_threads(const Workspace::Window& w) {
  std::printf("    busiest threads:");
  for (const auto& t : w.busiest) std::printf("  %s %.1f %%", t.name.c_str(), 100.0 * t.cpu / w.wall);
  std::printf("; the X server: %.1f %%\n", 100.0 * w.x_server_cpu / w.wall);
}

/// Prints the CPU use of a still workspace showing `what` on a screen.
void report_still(Workspace& ws, const char* what, seconds length) {
  if (!ws.settle(5s, 30s)) {
    std::printf("still, %s on a screen: the renderer did not come to rest within 30 s\n", what);
    return;
  }
  const auto idle = ws.measure(length);
  std::printf("still, %s on a screen: %5.2f %% of one core (target <= 5 %%), %zu frames drawn in %.1f s\n", what,
              100.0 * idle.cpu / idle.wall, idle.log.drawn, idle.wall);
  print_threads(idle);
}

/// A still window on the captured monitor, shown on a screen.
class StillWindow {
 public:
  StillWindow() : dpy_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 200, 200, 1600, 1200, 0, 0, 0x00FF00);
    XStoreName(dpy_, window_, kTitle);
    XMapRaised(dpy_, window_);
    XSync(dpy_, False);
  }
  ~StillWindow() {
    XDestroyWindow(dpy_, window_);
    XCloseDisplay(dpy_);
  }
  static cq::RenderingWindow rendering_window() { return kx::bench::picked_window(kTitle, 200, 200, 1600, 1200); }

 private:
  static constexpr const char* kTitle = "kx bench still window";
  ::Display* dpy_;
  ::Window window_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const seconds length(argc > 1 ? std::atoi(argv[1]) : 10);
  const bool vulkan = argc > 2 && std::string(argv[2]) == "vulkan";
  ::Display* dpy = kx::platform::x11_test::test_display();
  kx::platform::x11_test::prepare_desktop(dpy, 3840, 2160);
  kx::platform::RandrMonitors monitors;
  const auto desktop = monitors.list();
  auto glasses = monitors.add({1920, 1080, 60, "Glasses"});
  if (desktop.size() != 1 || !glasses) {
    std::printf("cannot lay out the desktop: %s\n", glasses ? "no single output" : glasses.error().c_str());
    return 1;
  }
  std::printf("tarvel workspace (%s), %lld s per figure, load average %s\n", vulkan ? "Vulkan" : "OpenGL",
              static_cast<long long>(length.count()), kx::bench::load_average_text().c_str());
  cq::RenderingWindow monitor = cq::rendering_window_of(desktop[0]);
  monitor.properties.capture_resolution = cq::Resolution::R2160p;

  {
    StillWindow window;
    Workspace ws(*glasses, StillWindow::rendering_window(), vulkan);
    report_still(ws, "a 1600x1200 window", length);
  }
  Workspace ws(*glasses, monitor, vulkan);
  // Drawing its own window damages the screen; where a capture reads its
  // monitor again for that, this never comes to rest.
  report_still(ws, "a 3840x2160 monitor", length);

  {
    ChangingWindow changing(200, 200, 1600, 1200, 60);
    (void)ws.measure(2s);  // the capture and the renderer take up the pace
    const auto busy = ws.measure(length);
    const double captured = static_cast<double>(busy.log.last_capture - busy.log.first_capture + 1);
    const double shown = static_cast<double>(busy.log.drawn);
    const double display = 60.0 * busy.wall;
    std::printf("changing 3840x2160 monitor: %.1f frames captured/s, %.1f drawn/s, %.1f uploaded/s: shown/captured "
                "%.1f %% (up to the display's 60 Hz: %.1f %%; target >= 80 %%), %.1f %% of one core\n",
                captured / busy.wall, shown / busy.wall, static_cast<double>(busy.log.uploads) / busy.wall,
                100.0 * shown / captured, 100.0 * shown / std::min(captured, display), 100.0 * busy.cpu / busy.wall);
    print_threads(busy);
  }
  std::printf("load average after: %s\n", kx::bench::load_average_text().c_str());
  return 0;
}
