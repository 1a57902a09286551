#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "base/debug.hpp"
#include "common_qor/cli_args.hpp"
#include "common_qor/display_setup.hpp"
#include "common_qor/imu_config.hpp"
#include "common_qor/rendering_window.hpp"
#include "common_qor/socket_name.hpp"

namespace kx::common_qor {
namespace {

RenderingWindow display_window() {
  return RenderingWindow{.id = 65537,
                         .name = "\\\\.\\DISPLAY1",
                         .friendly_name = "DELL U2720Q",
                         .x = -1920,
                         .y = 0,
                         .width = 1920,
                         .height = 1080,
                         .scale_factor = 1.5,
                         .window_type = rendering_window_type::Display{0, 60, true},
                         .properties = {}};
}

TEST(RenderingWindowRecord, EqualityComparesEveryFieldNumerically) {
  RenderingWindow a = display_window();
  RenderingWindow b = a;
  EXPECT_EQ(a, b);
  b.friendly_name = "Other";
  EXPECT_NE(a, b);
  EXPECT_EQ(a.id, b.id);  // still the same window for Deactivate

  b = a;
  b.window_type = rendering_window_type::PickedTarget{false};
  EXPECT_NE(a, b);

  a.scale_factor = std::nan("");
  b = a;
  EXPECT_NE(a, b);

  a.scale_factor = 0.0;
  b = a;
  b.scale_factor = -0.0;
  EXPECT_EQ(a, b);
}

TEST(RenderingWindowRecord, FpsValues) {
  EXPECT_EQ(value(Fps::F30), 30u);
  EXPECT_EQ(value(Fps::F60), 60u);
  EXPECT_EQ(value(Fps::F75), 75u);
  EXPECT_EQ(value(Fps::F90), 90u);
  EXPECT_EQ(value(Fps::F120), 120u);
}

TEST(RenderingWindowRecord, IsDisplayAtPointComparesTheDisplayIdWithTheWindowId) {
  // Two displays side by side: id 65537 left of the origin, id 7 from it.
  DisplayIdAtPoint displays = [](std::int32_t x, std::int32_t y) -> std::optional<std::uint32_t> {
    if (y < 0 || y >= 1080 || x < -1920 || x >= 2560) return std::nullopt;
    return x < 0 ? 65537u : 7u;
  };
  RenderingWindow w = display_window();
  EXPECT_TRUE(w.is_display_at_point(-10, 10, displays));
  EXPECT_FALSE(w.is_display_at_point(10, 10, displays));
  EXPECT_FALSE(w.is_display_at_point(5000, 5000, displays));
  EXPECT_FALSE(w.is_display_at_point(-10, 10, nullptr));
}

TEST(RecordsDebugForm, RenderingWindowAndStartRecord) {
  EXPECT_EQ(kx::debug(display_window()),
            "RenderingWindow { id: 65537, name: \"\\\\\\\\.\\\\DISPLAY1\", friendly_name: \"DELL U2720Q\", x: -1920, "
            "y: 0, width: 1920, height: 1080, scale_factor: 1.5, window_type: Display { rotation: 0.0, "
            "refresh_rate: 60.0, is_primary: true }, properties: RenderingWindowProperties { enabled: true, "
            "capture_resolution: R1080p, capture_fps: F60 } }");
  EXPECT_EQ(kx::debug(CliArgs{}),
            "CliArgs { monitor: None, ar_device: None, fixed_row_column: None, initial_rendering_monitors: [], "
            "ar_space_display_setup: None, immersive_assets: [], use_native_3dof: false }");
  CliArgs args;
  args.ar_device = ar_drivers::ar_device_type::Remote{"127.0.0.1:4242"};
  args.fixed_row_column = std::pair{2, 3};
  args.immersive_assets.push_back({"Beach", "C:/assets/beach.glb"});
  EXPECT_EQ(kx::debug(args),
            "CliArgs { monitor: None, ar_device: Some(Remote(\"127.0.0.1:4242\")), fixed_row_column: Some((2, 3)), "
            "initial_rendering_monitors: [], ar_space_display_setup: None, immersive_assets: [ImmersiveAsset { "
            "name: \"Beach\", path: \"C:/assets/beach.glb\" }], use_native_3dof: false }");
}

TEST(RecordsDefaults, SettingsRecords) {
  ImuConfig imu;
  for (const ImuConfigItem* axis : {&imu.yaw, &imu.pitch, &imu.roll}) {
    EXPECT_TRUE(axis->enabled);
    EXPECT_EQ(axis->sensitivity, 1.0f);
    EXPECT_FALSE(axis->invert);
    EXPECT_EQ(axis->offset, 0.0f);
    EXPECT_EQ(axis->source, std::nullopt);
  }
  EXPECT_TRUE(ZiVivazDisplaySetup{}.setups.empty());
  EXPECT_EQ(kx::debug(Transform{}),
            "Transform { translation: [0.0, 0.0, 0.0], rotation: [0.0, 0.0, 0.0, 1.0], scale: [1.0, 1.0, 1.0] }");
}

class SocketNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR")) saved_ = v;
  }
  void TearDown() override {
    if (saved_) {
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(SocketNameTest, LivesInTheRuntimeFolder) {
  EXPECT_EQ(kSocketName, "kelmoxr.sock");
  setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(socket_name(), "/run/user/1000/kelmoxr.sock");
  setenv("XDG_RUNTIME_DIR", "/tmp/rt/", 1);
  EXPECT_EQ(socket_name(), "/tmp/rt/kelmoxr.sock");
  const std::string too_long(120, '/');
  for (const char* bad : {"", "relative/dir", too_long.c_str()}) {
    setenv("XDG_RUNTIME_DIR", bad, 1);
    EXPECT_FALSE(socket_name().has_value()) << bad;
  }
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_FALSE(socket_name().has_value());
}

}  // namespace
}  // namespace kx::common_qor
