#pragma once
// What the end-to-end tests of the whole product share: the program folder
// as the build lays it out around a copy of the real `kelmoxr`, a renderer
// of the test's own on the application's socket, and a walk through the
// screens as a person makes it: it reads what the window shows from the
// application's "UiReport: " log lines (KELMOXR_TEST_REPORT_UI) and clicks
// through XTest.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <X11/extensions/XTest.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host_harness.hpp"
#include "platform_x11/test_client.hpp"

namespace kx::host::test {

using platform::x11::testing::TestClient;

/// Which renderer lies in the program folder, and so which application.
enum class WithRenderer {
  /// The scripted renderer, which runs until it is killed; the application.
  scripted,
  /// The real renderer with the glasses SDK library beside it, as the build
  /// places them; the application linked with the step that starts the
  /// renderer as a pose server.
  real,
};

/// The program folder as the build lays it out, around a copy of kelmoxr:
/// the application and the native library beside it, the renderer as
/// binaries/tarvel; a private home and XDG folders.
class Product {
 public:
  explicit Product(bool withNativeLibrary = true, WithRenderer renderer = WithRenderer::scripted) : inst_(false) {
    const fs::path bin = inst_.program().parent_path();
    const bool real = renderer == WithRenderer::real;
    fs::create_symlink(real ? KX_POSE_SERVER_APP_LIBRARY : KX_APP_LIBRARY, bin / "libkelmoxr_app.so");
    if (withNativeLibrary) fs::create_symlink(KX_NATIVE_LIBRARY, bin / "libkelmoxr_native.so");
    if (real) {
      fs::create_directory_symlink(KX_APP_BINARIES_DIR, bin / "binaries");
    } else {
      fs::create_directories(bin / "binaries");
      fs::create_symlink(KX_SCRIPTED_RENDERER, this->renderer());
    }
    fs::create_directories(home());
  }
  const Installation& inst() const { return inst_; }
  fs::path root() const { return inst_.root(); }
  fs::path home() const { return root() / "home"; }
  fs::path renderer() const { return inst_.program().parent_path() / "binaries" / "tarvel"; }
  fs::path socket() const { return inst_.runtimeDir() / "kelmoxr.sock"; }
  fs::path log() const { return home() / "Documents" / "kelmoxr.log"; }
  fs::path settings() const { return root() / "config" / "kelmoxr" / "kelmoxr_settings.json"; }
  std::map<std::string, std::string> env() const {
    return {{"HOME", home().string()}, {"XDG_CACHE_HOME", (root() / "cache").string()}};
  }
  /// The environment of a start whose screens are walked: the window's
  /// report in the log, and a udev rules folder of its own, with the USB
  /// rules installed or not.
  std::map<std::string, std::string> walkEnv(bool rulesInstalled) const {
    const fs::path rules = root() / "udev";
    fs::create_directories(rules);
    if (rulesInstalled) std::ofstream(rules / "70-kelmoxr-drivers.rules") << "# installed\n";
    auto out = env();
    out["KELMOXR_TEST_REPORT_UI"] = "1";
    out["KELMOXR_TEST_UDEV_RULES_DIR"] = rules.string();
    return out;
  }
  /// Settings stored before the start.
  void store(const Json& values) const {
    fs::create_directories(settings().parent_path());
    std::ofstream(settings()) << values.dump();
  }
  std::string logText() const { return readFile(log()); }
  bool waitForLog(const std::string& text, std::chrono::milliseconds limit = 60s) const {
    return waitUntil([&] { return logText().find(text) != std::string::npos; }, limit);
  }

 private:
  Installation inst_;
};

/// The test's own renderer: a client of the application's socket that sends
/// and receives one JSON message per line.
class RendererClient {
 public:
  explicit RendererClient(const fs::path& socket) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RendererClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& line) {
    std::string data = line + "\n";
    [[maybe_unused]] auto n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
  }
  /// The next line whose text contains `part`; earlier lines are dropped.
  std::optional<std::string> waitForLine(const std::string& part, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (std::size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (line.find(part) != std::string::npos) return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 200))) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

/// A hint bubble: its text, its place and the window's size.
struct Bubble {
  std::string text;
  int x = 0, y = 0, width = 0, height = 0;
  int windowWidth = 0, windowHeight = 0;
  bool insideWindow() const { return x >= 0 && y >= 0 && x + width <= windowWidth && y + height <= windowHeight; }
};

/// What the application's window shows, from its last "UiReport: " log
/// line: the screen, the navigation depth, the centres of what can be
/// clicked by label, the message bar's text, a hint bubble, and the open
/// dialogs.
struct Shown {
  std::string page;
  int depth = 0;
  std::map<std::string, std::pair<int, int>> buttons;
  /// The checked ones among them.
  std::set<std::string> checked;
  std::vector<std::string> dialogs;
  std::optional<std::string> bar;
  std::optional<Bubble> bubble;
  std::string line;
};

inline std::optional<Shown> lastShown(const std::string& log) {
  const std::string tag = "UiReport: ";
  auto at = log.rfind(tag);
  if (at == std::string::npos) return std::nullopt;
  Shown s;
  s.line = log.substr(at + tag.size(), log.find('\n', at) - at - tag.size());
  std::istringstream parts(s.line);
  std::string head;
  std::getline(parts, head, '|');
  char page[128] = {};
  if (std::sscanf(head.c_str(), "page=%127s depth=%d", page, &s.depth) != 2) return std::nullopt;
  s.page = page;
  for (std::string item; std::getline(parts, item, '|');) {
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    if (item.rfind("dialog ", 0) == 0) {
      s.dialogs.push_back(item.substr(7));
      continue;
    }
    if (item.rfind("bar \"", 0) == 0) {
      s.bar = item.substr(5, item.rfind('"') - 5);
      continue;
    }
    if (item.rfind("bubble \"", 0) == 0) {
      Bubble b;
      const auto close = item.rfind("\"@");
      b.text = item.substr(8, close - 8);
      if (std::sscanf(item.c_str() + close + 2, "%d,%d,%dx%d in %dx%d", &b.x, &b.y, &b.width, &b.height,
                      &b.windowWidth, &b.windowHeight) == 6)
        s.bubble = b;
      continue;
    }
    auto close = item.rfind("\"@");
    int x = 0, y = 0;
    if (item.empty() || item[0] != '"' || close == std::string::npos ||
        std::sscanf(item.c_str() + close + 2, "%d,%d", &x, &y) != 2)
      continue;
    s.buttons[item.substr(1, close - 1)] = {x, y};
    if (item.ends_with(" on")) s.checked.insert(item.substr(1, close - 1));
  }
  return s;
}

/// Closes the host's window as a window manager would; the program ends
/// with 0.
inline void closeHost(TestClient& x, HostProcess& host) {
  auto window = hostWindow(x, host.pid());
  ASSERT_TRUE(window);
  requestClose(x, window->window);
  EXPECT_EQ(host.waitExit(60s), 0) << host.err();
}

/// Moves the pointer there and clicks the left button.
inline void click(TestClient& x, std::pair<int, int> at) {
  XTestFakeMotionEvent(x.dpy(), -1, at.first, at.second, CurrentTime);
  kx::host::test::click(x, 1);  // the harness's, where the pointer now is
}

/// Walks the program's screens: waits for a screen to show a button, and
/// clicks the buttons of the screen last shown.
struct UiWalk {
  TestClient& x;
  Product& product;
  Shown shown;

  UiWalk(TestClient& client, Product& p) : x(client), product(p) {}

  bool waitFor(const std::string& page, int depth, const std::string& button) {
    bool seen = waitUntil(
        [&] {
          auto s = lastShown(product.logText());
          if (!s || s->page != page || s->depth != depth || !s->buttons.contains(button)) return false;
          shown = *s;
          return true;
        },
        60s);
    if (!seen) ADD_FAILURE() << "no " << page << " with \"" << button << "\"; last shown: " << shown.line;
    return seen;
  }
  void press(const std::string& button) { click(x, shown.buttons.at(button)); }
};

}  // namespace kx::host::test
