// End-to-end: the real `tarvel` binary in workspace mode opens its window
// on the test's X server, renders frames (the grid over the clear colour,
// read from the server), and ends with success when the window is closed;
// with OpenGL (the default) and with Vulkan (`--use-vulkan`, under the
// validation layer).

#include <gtest/gtest.h>

#include "tarvel_net_client.hpp"
#include "tarvel_process.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;
using namespace tarvel::test;

namespace {

class XServer {
 public:
  XServer() : dpy_(XOpenDisplay(nullptr)) {}
  ~XServer() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  ::Display* display() const { return dpy_; }

  /// A viewable top-level window with this title, or 0.
  ::Window find(const std::string& title) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
      char* name = nullptr;
      XWindowAttributes a{};
      if (XFetchName(dpy_, children[i], &name) != 0 && name != nullptr && title == name &&
          XGetWindowAttributes(dpy_, children[i], &a) != 0 && a.map_state == IsViewable) {
        found = children[i];
      }
      if (name != nullptr) XFree(name);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  /// Pixels of the window's contents as 0xRRGGBB, row by row.
  std::vector<unsigned long> pixels(::Window w, unsigned& width, unsigned& height) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, w, &a);
    width = static_cast<unsigned>(a.width);
    height = static_cast<unsigned>(a.height);
    std::vector<unsigned long> out;
    XImage* img = XGetImage(dpy_, w, 0, 0, width, height, AllPlanes, ZPixmap);
    if (img == nullptr) return out;
    for (unsigned y = 0; y < height; ++y) {
      for (unsigned x = 0; x < width; ++x) out.push_back(XGetPixel(img, static_cast<int>(x), static_cast<int>(y)) & 0xFFFFFF);
    }
    XDestroyImage(img);
    return out;
  }

  void request_close(::Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XFlush(dpy_);
  }

 private:
  ::Display* dpy_;
};

template <class F>
bool eventually(F done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

struct Backend {
  const char* name;
  std::vector<std::string> args;
  const char* banner;
};
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

class TarvelWorkspace : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Backends, TarvelWorkspace,
                         ::testing::Values(Backend{"OpenGl", {}, "Backends: Some(GL)"},
                                           Backend{"Vulkan", {"--use-vulkan", "true"}, "Backends: Some(VULKAN)"}),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

/// The arguments and environment of a workspace run in `dir`.
struct WorkspaceRun {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};
WorkspaceRun workspace_run(const TempDir& dir, const std::vector<std::string>& extra_args) {
  std::filesystem::create_directories(dir.path / "cfg");
  std::filesystem::create_directories(dir.path / "run");
  std::filesystem::permissions(dir.path / "run", std::filesystem::perms::owner_all);
  const std::uint16_t remote_port = bound_port(udp_socket().fd());
  WorkspaceRun run{{"--ar-device-type", R"({"Remote":"127.0.0.1:)" + std::to_string(remote_port) + R"("})"},
                   {{"XDG_CONFIG_HOME", (dir.path / "cfg").string()},
                    {"XDG_RUNTIME_DIR", (dir.path / "run").string()},
                    {"KELMOXR_LOG", "error"},
                    {"KX_VULKAN_VALIDATION", "1"}}};
  run.args.insert(run.args.end(), extra_args.begin(), extra_args.end());
  return run;
}

TEST_P(TarvelWorkspace, OpensItsWindowRendersTheGridAndEndsWhenClosed) {
  TempDir dir;
  const WorkspaceRun run = workspace_run(dir, GetParam().args);
  TarvelProcess tarvel(run.args, run.env);
  XServer x;
  ASSERT_NE(x.display(), nullptr);
  ::Window window = 0;
  ASSERT_TRUE(eventually([&] { return (window = x.find("KelmoXR")) != 0; })) << tarvel.out() << tarvel.err();

  // Frames keep coming: the lower half shows grid lines, the upper half
  // the black clear colour above the horizon.
  unsigned width = 0, height = 0;
  EXPECT_TRUE(eventually([&] {
    const auto px = x.pixels(window, width, height);
    if (px.empty()) return false;
    bool lines = false;
    for (unsigned y = height * 3 / 4; y < height && !lines; ++y) {
      for (unsigned col = 0; col < width && !lines; ++col) lines = px[y * width + col] != 0;
    }
    return lines && px[(height / 8) * width + width / 2] == 0;
  })) << width << "x" << height;

  x.request_close(window);
  EXPECT_EQ(tarvel.finish(30s), std::optional<int>(0));
  EXPECT_NE(tarvel.out().find(GetParam().banner), std::string::npos) << tarvel.out();
  // No error of the window or the renderer (the bridge's own shutdown
  // notice may appear: a remote source is slow to stop).
  EXPECT_EQ(tarvel.err().find("ERROR engine"), std::string::npos) << tarvel.err();
  EXPECT_EQ(tarvel.err().find("panicked"), std::string::npos) << tarvel.err();
}

// No Vulkan driver: the renderer says so and ends with the fatal status,
// not a signal.
TEST(TarvelWorkspaceVulkan, WithoutADriverEndsWithAClearError) {
  TempDir dir;
  WorkspaceRun run = workspace_run(dir, {"--use-vulkan", "true"});
  run.env["VK_DRIVER_FILES"] = (dir.path / "no_driver.json").string();
  run.env["VK_ICD_FILENAMES"] = (dir.path / "no_driver.json").string();
  TarvelProcess tarvel(run.args, run.env);
  EXPECT_EQ(tarvel.finish(60s), std::optional<int>(101)) << tarvel.err();
  EXPECT_NE(tarvel.err().find("the render back end cannot start: no Vulkan driver can start"), std::string::npos)
      << tarvel.err();
}

}  // namespace
