// Pixel tests: scenes rendered off-screen by the real back end and read
// back at probe points.
#include <gtest/gtest.h>

#include <functional>

#include "engine/grid.hpp"
#include "render_fixture.hpp"

namespace kx::engine {
namespace {

using test::near_rgba;
using test::OffscreenApp;

class Render : public test::BackendTest {};
INSTANTIATE_TEST_SUITE_P(Backends, Render, ::testing::ValuesIn(test::kBackends), test::backend_name);

constexpr std::array<std::uint8_t, 4> kBlue{0, 0, 255, 255};

TEST_P(Render, TexturedQuadShowsEachFramesUploadInBothColourBufferModes) {
  for (bool hdr : {false, true}) {
    SCOPED_TRACE(hdr ? "hdr" : "sdr");
    OffscreenApp t(GetParam());
    t.app.world().get<Camera>(t.camera)->hdr = hdr;
    // BGRA bytes: a red image, as X11 capture delivers it.
    const auto tex = t.images().add(Image::filled(4, 4, TextureFormat::Bgra8UnormSrgb, {0, 0, 255, 255}));
    t.app.world().spawn(Mesh3d{t.meshes().add(Mesh::rectangle(1, 1))}, MeshMaterial3d{t.unlit(Color::white(), tex)},
                        Transform{});
    auto img = t.frame();
    EXPECT_TRUE(near_rgba(img.at(32, 32), {255, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(img.at(4, 4), kBlue));

    // Next frame: new pixels of another size; a mid-grey checks the sRGB
    // round trip.
    t.images().get_mut(tex)->set_pixels(2, 2, std::vector<std::uint8_t>(16, 0));
    auto& px = t.images().get_mut(tex)->data;
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 40, px[i + 1] = 128, px[i + 2] = 200, px[i + 3] = 255;
    img = t.frame();
    EXPECT_TRUE(near_rgba(img.at(32, 32), {200, 128, 40, 255}));
  }
}

TEST_P(Render, BgrxImageIsOpaqueWhateverItsFourthByteHolds) {
  OffscreenApp t(GetParam());
  // Red with a fourth byte of 0, as an X server delivers a 24-bit screen,
  // under a blended material: were that byte alpha, the blue clear colour
  // would show through.
  const auto tex = t.images().add(Image::filled(4, 4, TextureFormat::Bgrx8UnormSrgb, {0, 0, 255, 0}));
  const auto material = t.materials().add(StandardMaterial{.base_color = Color::white(),
                                                           .base_color_texture = tex,
                                                           .unlit = true,
                                                           .cull_mode = CullMode::None,
                                                           .alpha_mode = AlphaMode::Blend});
  t.app.world().spawn(Mesh3d{t.meshes().add(Mesh::rectangle(1, 1))}, MeshMaterial3d{material}, Transform{});
  EXPECT_TRUE(near_rgba(t.frame().at(32, 32), {255, 0, 0, 255}));
  EXPECT_TRUE(near_rgba(t.frame().at(4, 4), kBlue));
}

TEST_P(Render, MaterialsAreLitOrBlendedAsAsked) {
  struct Case {
    const char* name;
    StandardMaterial material;
    bool light;
    std::array<std::uint8_t, 4> expected;
  };
  const Case cases[] = {
      // Unlit: the base colour as given.
      {"unlit", {.base_color = Color::linear(0.5f, 0.5f, 0.5f), .unlit = true}, false, {188, 188, 188, 255}},
      // Lit without lights: ambient 0.3 of the base colour (0.15 linear).
      {"ambient", {.base_color = Color::linear(0.5f, 0.5f, 0.5f), .reflectance = 0.0f}, false, {108, 108, 108, 255}},
      // A light straight onto the face adds its full diffuse share:
      // 0.5 * (0.3 + 1) = 0.65 linear.
      {"lit", {.base_color = Color::linear(0.5f, 0.5f, 0.5f), .reflectance = 0.0f}, true, {211, 211, 211, 255}},
      // Half-transparent red over the blue clear colour: 0.5 each, linear.
      {"blend",
       {.base_color = Color::linear(1, 0, 0, 0.5f), .unlit = true, .alpha_mode = AlphaMode::Blend},
       false,
       {188, 0, 188, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OffscreenApp t(GetParam());
    t.app.world().spawn(Mesh3d{t.meshes().add(Mesh::rectangle(1, 1))}, MeshMaterial3d{t.materials().add(c.material)},
                        Transform{});
    if (c.light) {
      t.app.world().spawn(DirectionalLight{}, Transform::from_xyz(0, 0, 1).looking_at(Vec3(0), Vec3(0, 1, 0)));
    }
    EXPECT_TRUE(near_rgba(t.frame().at(32, 32), c.expected));
  }
}

TEST_P(Render, ImageWithoutPixelsKeepsItsMeshUndrawn) {
  OffscreenApp t(GetParam());
  const auto reserved = t.images().reserve_handle();
  t.app.world().spawn(Mesh3d{t.meshes().add(Mesh::rectangle(1, 1))},
                      MeshMaterial3d{t.unlit(Color::white(), reserved)}, Transform{});
  EXPECT_TRUE(near_rgba(t.frame().at(32, 32), kBlue));
  t.images().insert(reserved, Image::filled(1, 1, TextureFormat::Rgba8UnormSrgb, {0, 255, 0, 255}));
  EXPECT_TRUE(near_rgba(t.frame().at(32, 32), {0, 255, 0, 255}));
}

// A section of a cylinder around the camera's position, replaced in place
// by a flatter one under the same handle.
Mesh cylinder_section(float radius, float half_angle, float height, int columns) {
  Mesh m;
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i <= columns; ++i) {
      const float a = -half_angle + 2 * half_angle * float(i) / float(columns);
      m.positions.emplace_back(radius * std::sin(a), (row - 0.5f) * height, 1.0f - radius * std::cos(a));
    }
  }
  for (int i = 0; i < columns; ++i) {
    const auto k = static_cast<std::uint32_t>(i), d = static_cast<std::uint32_t>(columns + 1);
    m.indices.insert(m.indices.end(), {k, k + d, k + 1, k + 1, k + d, k + d + 1});
  }
  return m;
}

TEST_P(Render, CurvedMeshHidesWhatIsBehindItAndTakesANewShapeUnderItsHandle) {
  OffscreenApp t(GetParam());
  // Behind: a red wall at z = -1.
  t.app.world().spawn(Mesh3d{t.meshes().add(Mesh::rectangle(8, 8))},
                      MeshMaterial3d{t.unlit(Color::srgb_u8(255, 0, 0))}, Transform::from_xyz(0, 0, -1));
  // A band 0.8 high, 0.6 units from the camera, spanning +-60 degrees:
  // it covers the full width at mid height.
  const auto band = t.meshes().add(cylinder_section(0.6f, 1.0471976f, 0.8f, 24));
  t.app.world().spawn(Mesh3d{band}, MeshMaterial3d{t.unlit(Color::srgb_u8(0, 255, 0))}, Transform{});
  auto img = t.frame();
  for (std::uint32_t x : {1u, 20u, 32u, 44u, 62u}) EXPECT_TRUE(near_rgba(img.at(x, 32), {0, 255, 0, 255})) << x;
  EXPECT_TRUE(near_rgba(img.at(32, 2), {255, 0, 0, 255}));
  // Narrower: +-20 degrees leaves the sides to the wall.
  t.meshes().insert(band, cylinder_section(0.6f, 0.3490659f, 0.8f, 8));
  img = t.frame();
  EXPECT_TRUE(near_rgba(img.at(32, 32), {0, 255, 0, 255}));
  EXPECT_TRUE(near_rgba(img.at(2, 32), {255, 0, 0, 255}));
}

TEST_P(Render, GizmoLineIsDrawnWhileItsGroupIsOn) {
  OffscreenApp t(GetParam());
  struct HiddenGroup {};
  t.app.add_systems(Schedule::Update, [](Gizmos<> g, Gizmos<HiddenGroup> hidden) {
    g.line(Vec3(-2, 0, 0), Vec3(2, 0, 0), Color::srgb_u8(255, 255, 0));
    hidden.line(Vec3(0, -2, 0), Vec3(0, 2, 0), Color::srgb_u8(255, 0, 255));
  });
  t.app.world().resource<GizmoConfigStore>().config<HiddenGroup>().enabled = false;
  auto img = t.frame();
  EXPECT_TRUE(near_rgba(img.at(10, 32), {255, 255, 0, 255}));
  EXPECT_TRUE(near_rgba(img.at(10, 36), kBlue));
  EXPECT_TRUE(near_rgba(img.at(32, 10), kBlue));
  t.app.world().resource<GizmoConfigStore>().config<HiddenGroup>().enabled = true;
  img = t.frame();
  EXPECT_TRUE(near_rgba(img.at(32, 10), {255, 0, 255, 255}));
}

TEST_P(Render, TextNodeAndBackgroundAreDrawnWhereLayoutPutsThem) {
  OffscreenApp t(GetParam());
  t.app.world().insert(t.camera, IsDefaultUiCamera{});
  const Entity panel = t.app.world().spawn(Node{.position_type = PositionType::Absolute,
                                                .left = Val::px(0),
                                                .bottom = Val::px(0),
                                                .width = Val::px(16),
                                                .height = Val::px(16)},
                                           BackgroundColor{Color::srgb_u8(0, 255, 0)});
  // A full block glyph, 40 px tall, centred on the target.
  const Entity root = t.app.world().spawn(Node{.width = Val::percent(100),
                                               .height = Val::percent(100),
                                               .justify_content = JustifyContent::Center,
                                               .align_items = AlignItems::Center});
  const Entity text = t.app.world().spawn(Text{"\u2588"}, TextFont{.font_size = 40}, TextColor{Color::white()});
  t.app.world().add_child(root, text);
  auto img = t.frame();
  EXPECT_TRUE(near_rgba(img.at(32, 32), {255, 255, 255, 255}));
  EXPECT_TRUE(near_rgba(img.at(4, 60), {0, 255, 0, 255}));
  EXPECT_TRUE(near_rgba(img.at(60, 4), kBlue));
  // Hidden: neither is drawn.
  t.app.world().insert(panel, Visibility::Hidden);
  t.app.world().insert(root, Visibility::Hidden);
  img = t.frame();
  EXPECT_TRUE(near_rgba(img.at(32, 32), kBlue));
  EXPECT_TRUE(near_rgba(img.at(4, 60), kBlue));
}

TEST_P(Render, GltfSceneIsSpawnedAndDrawnWithItsNodeTransforms) {
  OffscreenApp t(GetParam());
  const auto scene = t.app.world().resource<AssetServer>().load_scene(KX_ENGINE_FIXTURES "/red_square.gltf");
  t.app.world().spawn(SceneRoot{scene}, Transform{});
  t.app.update();  // spawns the scene
  auto img = t.frame();
  // The square spans x 0.25..0.75 and y -0.5..0.5 (pixels 40..56, 16..48).
  EXPECT_TRUE(near_rgba(img.at(48, 32), {255, 0, 0, 255}));
  EXPECT_TRUE(near_rgba(img.at(36, 32), kBlue));
  EXPECT_TRUE(near_rgba(img.at(48, 12), kBlue));
}

// A scene with every kind of item the back ends draw: lit and textured
// (BGRA, sampled nearest), unlit, culled either way, blended, curved,
// the grid, lines tested against depth and on top, UI panel and text.
ReadbackImage draw_every_kind_of_item(RenderBackendKind backend, bool hdr) {
  constexpr std::uint32_t kSize = 128;
  OffscreenApp t(backend, Color::srgb_u8(20, 30, 40), kSize);
  t.app.world().get<Camera>(t.camera)->hdr = hdr;
  t.app.world().insert(t.camera, IsDefaultUiCamera{});
  auto& world = t.app.world();
  auto quad = [&](float w, float h) { return Mesh3d{t.meshes().add(Mesh::rectangle(w, h))}; };
  auto material = [&](StandardMaterial m) { return MeshMaterial3d{t.materials().add(std::move(m))}; };

  Image checker = Image::zeroed(8, 8, TextureFormat::Bgra8UnormSrgb);
  for (std::uint32_t i = 0; i < 64; ++i) {
    const bool odd = ((i % 8) + (i / 8)) % 2 == 1;
    const std::array<std::uint8_t, 4> bgra = odd ? std::array<std::uint8_t, 4>{40, 200, 250, 255}
                                                 : std::array<std::uint8_t, 4>{230, 90, 30, 255};
    std::copy(bgra.begin(), bgra.end(), checker.data.begin() + i * 4);
  }
  checker.linear_filter = false;
  world.spawn(quad(0.8f, 0.8f), material({.base_color_texture = t.images().add(std::move(checker)), .cull_mode = CullMode::None}),
              Transform{Vec3(-0.4f, 0.3f, -0.4f), quat_from_axis_angle(Vec3(0, 1, 0), 0.5f), Vec3(1.0f)});
  world.spawn(DirectionalLight{.illuminance = 0.8f},
              Transform::from_xyz(1, 1, 1).looking_at(Vec3(0), Vec3(0, 1, 0)));
  // Facing away from the camera: culled as a back face, kept as a front-culled one.
  const Quat away = quat_from_axis_angle(Vec3(0, 1, 0), 3.14159265f);
  world.spawn(quad(0.4f, 0.4f), material({.base_color = Color::srgb_u8(255, 0, 0), .unlit = true}),
              Transform{Vec3(0.45f, -0.1f, -0.2f), away, Vec3(1.0f)});
  world.spawn(quad(0.3f, 0.3f),
              material({.base_color = Color::srgb_u8(250, 220, 0), .unlit = true, .cull_mode = CullMode::Front}),
              Transform{Vec3(0.5f, 0.45f, -0.3f), away, Vec3(1.0f)});
  world.spawn(Mesh3d{t.meshes().add(cylinder_section(1.2f, 0.35f, 0.25f, 12))},
              material({.base_color = Color::srgb_u8(60, 200, 90), .unlit = true, .cull_mode = CullMode::None}),
              Transform::from_xyz(0.2f, -0.35f, 0.0f));
  world.spawn(quad(0.6f, 0.5f),
              material({.base_color = Color::linear(0.1f, 0.3f, 1.0f, 0.5f), .unlit = true,
                        .cull_mode = CullMode::None, .alpha_mode = AlphaMode::Blend}),
              Transform::from_xyz(-0.1f, 0.1f, -0.1f));
  world.spawn(InfiniteGrid{.spacing = 0.25f, .major_every = 4, .fadeout_distance = 8.0f}, Transform::from_xyz(0, -0.6f, 0));
  struct OnTop {};
  world.resource<GizmoConfigStore>().config<OnTop>().depth_test = false;
  t.app.add_systems(Schedule::Update, [](Gizmos<> tested, Gizmos<OnTop> on_top) {
    tested.line(Vec3(-1.2f, 0.35f, -0.8f), Vec3(0.8f, 0.2f, -0.8f), Color::srgb_u8(255, 255, 255));
    on_top.line_gradient(Vec3(-0.8f, -0.8f, -0.9f), Vec3(0.8f, 0.8f, -0.9f), Color::srgb_u8(255, 0, 255),
                         Color::srgb_u8(0, 255, 255));
  });
  world.spawn(Node{.position_type = PositionType::Absolute, .left = Val::px(4), .top = Val::px(4),
                   .width = Val::px(40), .height = Val::px(24)},
              BackgroundColor{Color::srgb(0.9f, 0.9f, 0.9f, 0.6f)});
  world.spawn(Node{.position_type = PositionType::Absolute, .left = Val::px(6), .top = Val::px(6)}, Text{"Kx"},
              TextFont{.font_size = 18}, TextColor{Color::srgb_u8(10, 10, 10)});
  t.app.update();  // lays out the UI and loads the glyphs
  return t.frame();
}

// Both back ends draw the same picture. Rasterisation may differ along
// edges (coverage and interpolation rules at triangle and line borders),
// so a pixel may differ by more than 3 per channel only where the OpenGL
// picture has an edge within one pixel of it, and such pixels stay few;
// flat areas must agree within 3.
// A frame is drawn only when it would show something new; the sensors'
// wobble of a camera at rest is nothing new.
TEST_P(Render, FramesAreDrawnOnlyWhenThePictureChanges) {
  OffscreenApp t(GetParam());
  const auto tex = t.images().add(Image::filled(2, 2, TextureFormat::Rgba8UnormSrgb, {255, 0, 0, 255}));
  const Entity quad = t.app.world().spawn(Mesh3d{t.meshes().add(Mesh::rectangle(1, 1))},
                                          MeshMaterial3d{t.unlit(Color::white(), tex)}, Transform{});
  auto drawn = [&] { return t.app.sub_app<RenderApp>().world().resource<FramesDrawn>().count; };
  t.app.update();
  ASSERT_EQ(drawn(), 1u);

  struct Step {
    const char* name;
    std::function<void()> change;
    bool draws;
  };
  const Step steps[] = {
      {"nothing", [] {}, false},
      {"quad moved", [&] { t.app.world().get<Transform>(quad)->translation.x = 0.25f; }, true},
      {"camera turned within the wobble",
       [&] { t.app.world().get<Transform>(t.camera)->rotation = quat_from_axis_angle(Vec3(0, 1, 0), 1e-4f); }, false},
      {"camera turned beyond it",
       [&] { t.app.world().get<Transform>(t.camera)->rotation = quat_from_axis_angle(Vec3(0, 1, 0), 2e-3f); }, true},
      {"camera moved within the wobble", [&] { t.app.world().get<Transform>(t.camera)->translation.z += 5e-5f; }, false},
      {"camera moved beyond it", [&] { t.app.world().get<Transform>(t.camera)->translation.z += 1e-3f; }, true},
      {"image written unchanged", [&] { t.images().mark_changed(tex); }, true},
      {"redraw asked for", [&] { t.app.world().resource<RedrawRequest>().requested = true; }, true},
      {"read-back asked for", [&] { request_readback(t.app.world(), image_target(t.target)); }, true},
      {"clear colour changed",
       [&] { t.app.world().get<Camera>(t.camera)->clear_color = ClearColorConfig::custom(Color::white()); }, true},
      {"nothing again", [] {}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const auto before = drawn();
    step.change();
    t.app.update();
    EXPECT_EQ(drawn(), before + (step.draws ? 1u : 0u));
  }
}

TEST(RenderBackends, DrawTheSameSceneWithinEdgeTolerance) {
  test::RenderErrorWatch watch;
  constexpr int kTolerance = 3;
  for (bool hdr : {false, true}) {
    SCOPED_TRACE(hdr ? "hdr" : "sdr");
    const ReadbackImage gl = draw_every_kind_of_item(RenderBackendKind::OpenGl, hdr);
    const ReadbackImage vk = draw_every_kind_of_item(RenderBackendKind::Vulkan, hdr);
    ASSERT_EQ(gl.width, vk.width);
    ASSERT_EQ(gl.height, vk.height);
    // The picture is there: the front-culled square facing away is drawn,
    // the back-culled one is not.
    EXPECT_TRUE(near_rgba(gl.at(88, 42), {250, 220, 0, 255}));
    EXPECT_TRUE(near_rgba(gl.at(88, 59), {20, 30, 40, 255}));
    auto differs = [&](std::array<std::uint8_t, 4> a, std::array<std::uint8_t, 4> b) {
      for (int c = 0; c < 4; ++c) {
        if (std::abs(int(a[c]) - int(b[c])) > kTolerance) return true;
      }
      return false;
    };
    auto on_edge = [&](std::uint32_t x, std::uint32_t y) {
      for (std::uint32_t ny = y == 0 ? 0 : y - 1; ny <= std::min(y + 1, gl.height - 1); ++ny) {
        for (std::uint32_t nx = x == 0 ? 0 : x - 1; nx <= std::min(x + 1, gl.width - 1); ++nx) {
          if (differs(gl.at(nx, ny), gl.at(x, y))) return true;
        }
      }
      return false;
    };
    std::size_t edge_differences = 0, flat_differences = 0;
    for (std::uint32_t y = 0; y < gl.height; ++y) {
      for (std::uint32_t x = 0; x < gl.width; ++x) {
        if (!differs(gl.at(x, y), vk.at(x, y))) continue;
        if (on_edge(x, y)) {
          ++edge_differences;
        } else if (++flat_differences <= 10) {
          ADD_FAILURE() << "(" << x << ", " << y << "): OpenGL " << test::rgba_text(gl.at(x, y)) << ", Vulkan "
                        << test::rgba_text(vk.at(x, y));
        }
      }
    }
    EXPECT_EQ(flat_differences, 0u);
    EXPECT_LE(edge_differences, gl.width * gl.height / 100) << "of " << gl.width * gl.height << " pixels";
  }
  for (const std::string& e : watch.errors()) ADD_FAILURE() << "render back end error: " << e;
}

// Without a Vulkan driver the back end says why it cannot start.
TEST(RenderBackends, VulkanWithoutADriverGivesAnErrorText) {
  struct ScopedEnv {
    const char* name;
    std::optional<std::string> old;
    ScopedEnv(const char* n, const char* value) : name(n) {
      if (const char* v = std::getenv(n)) old = v;
      setenv(n, value, 1);
    }
    ~ScopedEnv() {
      if (old) {
        setenv(name, old->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  };
  const ScopedEnv drivers("VK_DRIVER_FILES", "/nonexistent/kx_no_driver.json");
  const ScopedEnv icds("VK_ICD_FILENAMES", "/nonexistent/kx_no_driver.json");
  const auto backend = create_render_backend(RenderBackendKind::Vulkan);
  ASSERT_FALSE(backend.has_value());
  EXPECT_NE(backend.error().find("Vulkan"), std::string::npos) << backend.error();
}

TEST(GltfLoading, FileWithAnIndexPastItsVerticesLoadsWithoutThatMesh) {
  Assets<Mesh> meshes;
  Assets<StandardMaterial> materials;
  Assets<Image> images;
  auto scene = load_gltf(KX_ENGINE_FIXTURES "/bad_index.gltf", meshes, materials, images);
  ASSERT_TRUE(scene.has_value());
  EXPECT_EQ(meshes.size(), 0u);
  ASSERT_EQ(scene->nodes.size(), 2u);
  EXPECT_TRUE(scene->nodes[1].primitives.empty());
  EXPECT_FALSE(load_gltf(KX_ENGINE_FIXTURES "/missing.gltf", meshes, materials, images).has_value());
}

}  // namespace
}  // namespace kx::engine
