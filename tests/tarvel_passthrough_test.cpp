// End-to-end: the real `tarvel` binary in workspace mode with
// `--passthrough-mode` and the synthetic camera (KX_CAMERA_BACKEND) shows
// the camera's picture, white on the left half and black on the right,
// behind the empty workspace, read from the X server; with OpenGL and with
// Vulkan (under the validation layer).

#include <gtest/gtest.h>

#include <sstream>

#include "tarvel_net_client.hpp"
#include "tarvel_process.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;
using namespace tarvel::test;

namespace {

/// The test's X server: finds the renderer's window and reads its pixels.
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

  /// The pixel at (x, y) of the window as 0xRRGGBB; the window's size in
  /// `width` and `height`.
  std::optional<unsigned long> pixel(::Window w, double fx, double fy, unsigned& width, unsigned& height) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy_, w, &a) == 0 || a.width < 8 || a.height < 8) return std::nullopt;
    width = static_cast<unsigned>(a.width);
    height = static_cast<unsigned>(a.height);
    const int x = static_cast<int>(fx * a.width), y = static_cast<int>(fy * a.height);
    XImage* img = XGetImage(dpy_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr) return std::nullopt;
    const unsigned long px = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return px;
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
};
void PrintTo(const Backend& b, std::ostream* os) { *os << b.name; }

class TarvelPassthrough : public ::testing::TestWithParam<Backend> {};
INSTANTIATE_TEST_SUITE_P(Runs, TarvelPassthrough,
                         ::testing::Values(Backend{"OpenGl", {}}, Backend{"Vulkan", {"--use-vulkan", "true"}},
                                           // The same camera feeds the hand detector too.
                                           Backend{"OpenGlWithHandTracking", {"--hand-tracking"}}),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

/// A workspace run in `dir` with passthrough and the synthetic camera.
std::pair<std::vector<std::string>, std::map<std::string, std::string>> passthrough_run(
    const TempDir& dir, const std::vector<std::string>& extra_args, const std::string& camera_backend) {
  std::filesystem::create_directories(dir.path / "cfg");
  std::filesystem::create_directories(dir.path / "run");
  std::filesystem::permissions(dir.path / "run", std::filesystem::perms::owner_all);
  const std::uint16_t remote_port = bound_port(udp_socket().fd());
  std::vector<std::string> args{"--ar-device-type", R"({"Remote":"127.0.0.1:)" + std::to_string(remote_port) + R"("})",
                                "--passthrough-mode"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  return {args,
          {{"XDG_CONFIG_HOME", (dir.path / "cfg").string()},
           {"XDG_RUNTIME_DIR", (dir.path / "run").string()},
           {"KELMOXR_LOG", "error"},
           {"KX_VULKAN_VALIDATION", "1"},
           {"KX_CAMERA_BACKEND", camera_backend}}};
}

TEST_P(TarvelPassthrough, ShowsTheCameraPictureBehindTheWorkspace) {
  TempDir dir;
  const auto [args, env] = passthrough_run(dir, GetParam().args, "synthetic:YUYV");
  TarvelProcess tarvel(args, env);
  XServer x;
  ASSERT_NE(x.display(), nullptr);
  ::Window window = 0;
  ASSERT_TRUE(eventually([&] { return (window = x.find("KelmoXR ZiVivaz")) != 0; })) << tarvel.out() << tarvel.err();

  // The empty workspace shows the picture: the plane fills the view's
  // height, and its 4:3 picture is centred, so its white left half ends at
  // the middle of the window and its black right half begins there.
  unsigned width = 0, height = 0;
  const auto at = [&](double fx) { return x.pixel(window, fx, 0.1, width, height); };
  EXPECT_TRUE(eventually([&] {
    return at(0.2) == 0xFFFFFFu && at(0.45) == 0xFFFFFFu && at(0.55) == 0x000000u && at(0.8) == 0x000000u;
  })) << [&] {
    std::ostringstream grid;  // the window's pixels on an 8 x 8 grid
    for (int gy = 0; gy < 8; ++gy) {
      for (int gx = 0; gx < 8; ++gx) {
        grid << std::hex << x.pixel(window, (gx + 0.5) / 8, (gy + 0.5) / 8, width, height).value_or(0x1000000) << " ";
      }
      grid << "\n";
    }
    return grid.str();
  }() << width << "x" << height << "\n"
      << tarvel.err();

  x.request_close(window);
  EXPECT_EQ(tarvel.finish(30s), std::optional<int>(0)) << tarvel.err();
  // No error of the renderer (the bridge's own shutdown notice may appear:
  // a remote source is slow to stop).
  EXPECT_EQ(tarvel.err().find("ERROR engine"), std::string::npos) << tarvel.err();
  EXPECT_EQ(tarvel.err().find("ERROR tarvel"), std::string::npos) << tarvel.err();
  EXPECT_EQ(tarvel.err().find("panicked"), std::string::npos) << tarvel.err();
}

TEST(TarvelPassthroughCameraBackend, AnUnknownTestCameraBackEndStopsTheStart) {
  TempDir dir;
  const auto [args, env] = passthrough_run(dir, {}, "synthetic:H264");
  TarvelProcess tarvel(args, env);
  EXPECT_EQ(tarvel.finish(60s), std::optional<int>(101)) << tarvel.err();
  EXPECT_NE(tarvel.err().find("KX_CAMERA_BACKEND: unknown synthetic camera format \"H264\""), std::string::npos)
      << tarvel.err();
}

}  // namespace
