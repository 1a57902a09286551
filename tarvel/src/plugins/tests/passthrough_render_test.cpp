// The passthrough plugin with a real render back end (under Xvfb), read back
// off-screen: the synthetic camera's picture (white left half, black right
// half) fills the view behind a screen, and the exit leaves no camera
// thread running while the render device is still there.

#include <gtest/gtest.h>

#include "engine/sub_app.hpp"
#include "passthrough_fixture.hpp"
#include "plugins/passthrough.hpp"
#include "render_fixture.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
using namespace testing;
using kx::engine::test::near_rgba;

class PassthroughRender : public kx::engine::test::BackendTest {};
INSTANTIATE_TEST_SUITE_P(Backends, PassthroughRender, ::testing::ValuesIn(kx::engine::test::kBackends),
                         kx::engine::test::backend_name);

constexpr std::array<std::uint8_t, 4> kWhite{255, 255, 255, 255};
constexpr std::array<std::uint8_t, 4> kBlack{0, 0, 0, 255};
constexpr std::array<std::uint8_t, 4> kRed{255, 0, 0, 255};

TEST_P(PassthroughRender, TheCameraPictureShowsBehindAScreen) {
  TempConfigHome home;
  // The view camera: 90 degrees vertically, a 64 x 64 target; the plane
  // (90 degrees of passthrough) fills its height, and a 4:3 picture
  // overhangs it left and right.
  kx::engine::test::OffscreenApp t(GetParam(), Color::srgb_u8(0, 0, 255));
  insert_start_resources(t.app, passthrough_args(true, false), t.camera);
  // A screen in front: a red square over the middle of the view.
  t.app.world().spawn(Mesh3d{t.meshes().add(Mesh::rectangle(0.5f, 0.5f))},
                      MeshMaterial3d{t.unlit(Color::srgb_u8(255, 0, 0))}, Transform{});
  auto backend = std::make_shared<cc::SyntheticBackend>(
      std::vector{synthetic_camera("/dev/video0", "USB Camera", 64, 48, cc::kYUYV)});
  t.app.add_plugins(PassthroughPlugin{.camera_backend = backend});

  ReadbackImage img;
  ASSERT_TRUE(eventually([&] {
    img = t.frame();
    return img.width == 64 && near_rgba(img.at(6, 32), kWhite);
  })) << "left " << kx::engine::test::rgba_text(img.width ? img.at(6, 32) : std::array<std::uint8_t, 4>{});
  EXPECT_TRUE(near_rgba(img.at(6, 6), kWhite));
  EXPECT_TRUE(near_rgba(img.at(6, 58), kWhite));
  EXPECT_TRUE(near_rgba(img.at(57, 6), kBlack));
  EXPECT_TRUE(near_rgba(img.at(57, 58), kBlack));
  EXPECT_TRUE(near_rgba(img.at(32, 32), kRed));

  // The exit frame ends and joins the camera thread; the render device is
  // still there afterwards and goes with the app.
  t.app.world().write_message(AppExit::success());
  t.app.update();
  ASSERT_TRUE(t.app.should_exit());
  EXPECT_EQ(backend->open_streams(), 0);
  SubApp* render = t.app.get_sub_app<RenderApp>();
  ASSERT_NE(render, nullptr);
  EXPECT_TRUE(render->world().contains_resource<RenderDevice>());
}

}  // namespace
}  // namespace tarvel::plugins
