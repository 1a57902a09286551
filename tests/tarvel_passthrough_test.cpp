// End-to-end: the real `tarvel` binary in workspace mode with
// `--passthrough-mode` and the synthetic camera (KX_CAMERA_BACKEND) shows
// the camera's picture, white on the left half and black on the right,
// behind the empty workspace, read from the X server; with OpenGL and with
// Vulkan (under the validation layer).

#include <gtest/gtest.h>

#include <sstream>

#include "base/wait_until.hpp"
#include "tarvel_net_client.hpp"
#include "tarvel_process.hpp"

// Last: Xlib's macros (None, Bool, ...) would break the headers above.
#include "x11_probe.hpp"

using namespace std::chrono_literals;
using namespace tarvel::test;
using kx::engine::test::X11Probe;

namespace {

/// The pixel at the fraction (fx, fy) of the window as 0xRRGGBB; the
/// window's size in `width` and `height`.
std::optional<unsigned long> pixel(X11Probe& x, ::Window w, double fx, double fy, unsigned& width, unsigned& height) {
  const auto g = x.geometry(w);
  if (g.width < 8 || g.height < 8) return std::nullopt;
  width = g.width;
  height = g.height;
  return x.pixel(w, static_cast<int>(fx * g.width), static_cast<int>(fy * g.height));
}

template <class F>
bool eventually(F done, std::chrono::seconds limit = 60s) { return kx::wait_until(std::move(done), limit, 20ms); }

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
  X11Probe x;
  ASSERT_NE(x.display(), nullptr);
  ::Window window = 0;
  ASSERT_TRUE(eventually([&] { return (window = x.find("KelmoXR ZiVivaz")) != 0; })) << tarvel.out() << tarvel.err();

  // The empty workspace shows the picture: the plane fills the view's
  // height, and its 4:3 picture is centred, so its white left half ends at
  // the middle of the window and its black right half begins there.
  unsigned width = 0, height = 0;
  const auto at = [&](double fx) { return pixel(x, window, fx, 0.1, width, height); };
  EXPECT_TRUE(eventually([&] {
    return at(0.2) == 0xFFFFFFu && at(0.45) == 0xFFFFFFu && at(0.55) == 0x000000u && at(0.8) == 0x000000u;
  })) << [&] {
    std::ostringstream grid;  // the window's pixels on an 8 x 8 grid
    for (int gy = 0; gy < 8; ++gy) {
      for (int gx = 0; gx < 8; ++gx) {
        grid << std::hex << pixel(x, window, (gx + 0.5) / 8, (gy + 0.5) / 8, width, height).value_or(0x1000000) << " ";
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
