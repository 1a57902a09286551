#pragma once
// What the host's end-to-end tests share: a private installation of the real
// `kelmoxr` with the fake application beside it, the host as a child process,
// the fake application's records, waits on conditions with generous
// deadlines, and the host's window and input as another X client sees and
// drives them.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "base/child_environment.hpp"
#include "platform_x11/error_trap.hpp"
#include "platform_x11/properties.hpp"
#include "platform_x11/test_client.hpp"

extern char** environ;

namespace kx::host::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

/// Waits until `done` holds, looking again every few milliseconds.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// A folder holding `kelmoxr` and (unless left out) the fake application,
/// plus private XDG folders; removed at the end.
class Installation {
 public:
  explicit Installation(bool withApp = true) {
    std::string templ = (fs::temp_directory_path() / "kelmoxr-host-test-XXXXXX").string();
    root_ = mkdtemp(templ.data());
    fs::create_directories(root_ / "bin");
    fs::copy_file(KX_KELMOXR_BIN, program(), fs::copy_options::overwrite_existing);
    if (withApp) fs::copy_file(KX_FAKE_APP_LIB, root_ / "bin" / "libkelmoxr_app.so", fs::copy_options::overwrite_existing);
    fs::create_directories(runtimeDir());
    ::chmod(runtimeDir().c_str(), 0700);
  }
  ~Installation() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root() const { return root_; }
  fs::path program() const { return root_ / "bin" / "kelmoxr"; }
  fs::path runtimeDir() const { return root_ / "run"; }
  fs::path recordFile() const { return root_ / "records.jsonl"; }

  /// The environment of a host started from here.
  std::map<std::string, std::string> environment() const {
    return {{"XDG_RUNTIME_DIR", runtimeDir().string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"KX_FAKE_APP_RECORD", recordFile().string()},
            {"QT_QPA_PLATFORM", "xcb"}};
  }

  /// The fake application's records so far, of one process or of all.
  std::vector<Json> records(std::optional<pid_t> pid = std::nullopt) const {
    std::vector<Json> out;
    std::istringstream lines(readFile(recordFile()));
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      Json entry = Json::parse(line, nullptr, false);
      if (entry.is_discarded()) continue;
      if (!pid || entry.value("pid", -1) == *pid) out.push_back(std::move(entry));
    }
    return out;
  }
  /// The records of one process with that event.
  std::vector<Json> events(pid_t pid, const std::string& event) const {
    std::vector<Json> out;
    for (auto& r : records(pid))
      if (r.value("event", "") == event) out.push_back(r);
    return out;
  }
  /// Waits for the first record of that event from the process.
  std::optional<Json> waitForEvent(pid_t pid, const std::string& event, std::size_t count = 1) const {
    std::optional<Json> found;
    waitUntil([&] {
      auto all = events(pid, event);
      if (all.size() < count) return false;
      found = all[count - 1];
      return true;
    });
    return found;
  }

 private:
  fs::path root_;
};

/// `kelmoxr` as a child process; killed at the end if still running.
class HostProcess {
 public:
  HostProcess(const Installation& inst, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& extraEnv = {}, const std::vector<std::string>& unset = {}) {
    static int counter = 0;
    const int n = counter++;
    outPath_ = inst.root() / ("stdout-" + std::to_string(n));
    errPath_ = inst.root() / ("stderr-" + std::to_string(n));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argvS{inst.program().string()};
    argvS.insert(argvS.end(), args.begin(), args.end());
    CStringArray argv(std::move(argvS));
    CStringArray envp(child_environment({inst.environment(), extraEnv}, {"KELMOXR_LOG", "QT_SCALE_FACTOR"}, unset));
    const std::string path = inst.program().string();
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
  }
  ~HostProcess() {
    if (!exitCode_) {
      ::kill(pid_, SIGKILL);
      waitExit(30s);
    }
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const { ::kill(pid_, sig); }
  std::optional<int> waitExit(std::chrono::milliseconds limit = 30s) {
    waitUntil(
        [&] {
          if (exitCode_) return true;
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
          exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        },
        limit);
    return exitCode_;
  }
  bool running() { return !waitExit(0ms); }
  std::string err() const { return readFile(errPath_); }

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  fs::path outPath_, errPath_;
};

struct Geometry {
  Window window = None;
  int x = 0, y = 0, width = 0, height = 0;
};

/// The viewable top-level window "KelmoXR" of that process, if there is one,
/// with its place on the screen. A window manager's frame may hold it.
inline std::optional<Geometry> hostWindow(platform::x11::testing::TestClient& x, pid_t pid) {
  // Windows of programs that just ended may go between the listing and the
  // questions about them.
  platform::x11::ErrorTrap trap(x.dpy());
  std::optional<Geometry> found;
  std::function<void(Window, int)> look = [&](Window parentWindow, int depth) {
    Window rootRet, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x.dpy(), parentWindow, &rootRet, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count && !found; ++i) {
      Window w = children[i];
      XWindowAttributes attrs{};
      if (!XGetWindowAttributes(x.dpy(), w, &attrs) || attrs.map_state != IsViewable) continue;
      auto owner = platform::x11::long_property(x.dpy(), w, x.atom("_NET_WM_PID"), XA_CARDINAL);
      if (owner && !owner->empty() && static_cast<pid_t>((*owner)[0]) == pid &&
          platform::x11::window_title(x.dpy(), w) == "KelmoXR") {
        int rx = 0, ry = 0;
        Window child = None;
        XTranslateCoordinates(x.dpy(), w, x.root(), 0, 0, &rx, &ry, &child);
        found = Geometry{w, rx, ry, attrs.width, attrs.height};
      } else if (depth == 0) {
        look(w, 1);
      }
    }
    if (children) XFree(children);
  };
  look(x.root(), 0);
  return found;
}

/// What a window manager sends for the close button.
inline void requestClose(platform::x11::testing::TestClient& x, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = x.atom("WM_PROTOCOLS");
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(x.atom("WM_DELETE_WINDOW"));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(x.dpy(), w, False, NoEventMask, &ev);
  XSync(x.dpy(), False);
}

/// Presses or releases a key through XTest.
inline void key(platform::x11::testing::TestClient& x, KeySym sym, bool down) {
  XTestFakeKeyEvent(x.dpy(), XKeysymToKeycode(x.dpy(), sym), down ? True : False, CurrentTime);
  XSync(x.dpy(), False);
}

/// Presses and releases a pointer button through XTest where the pointer is.
inline void click(platform::x11::testing::TestClient& x, unsigned button) {
  XTestFakeButtonEvent(x.dpy(), button, True, CurrentTime);
  XTestFakeButtonEvent(x.dpy(), button, False, CurrentTime);
  XSync(x.dpy(), False);
}

}  // namespace kx::host::test
