// The immersive environment section: uniform scale, moves, and rotations
// that stay unit quaternions (and never become non-finite).
#include "controller_ui/immersive_section.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "controller_ui/tests/panel_fixture.hpp"

namespace tarvel::controller_ui {
namespace {

using namespace panel_testing;
using kx::engine::Entity;
using kx::engine::Transform;
using kx::tarvel::data::SceneComponent;

TEST(RotationWithComponent, NormalisesOrKeepsTheRotationWithoutLength) {
  const float r = 1.0f / std::sqrt(2.0f);
  struct Case {
    std::array<float, 4> start;
    int index;
    float value;
    std::optional<std::array<float, 4>> expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 1}, 0, 1.0f, std::array<float, 4>{r, 0, 0, r}},
      {{0, 0, 0, 1}, 3, -1.0f, std::array<float, 4>{0, 0, 0, -1}},
      {{0, 0, 0, 1}, 3, 0.0f, std::nullopt},
      {{0, 0, 0, 1}, 3, 1e-30f, std::nullopt},  // its square underflows to zero
      {{0, 0.6f, 0, 0.8f}, 2, 0.0f, std::array<float, 4>{0, 0.6f, 0, 0.8f}},
  };
  for (const Case& c : cases) {
    const auto q = rotation_with_component(kx::engine::quat_from_xyzw(c.start), c.index, c.value);
    ASSERT_EQ(q.has_value(), c.expected.has_value()) << c.index << " " << c.value;
    if (!q) continue;
    const auto xyzw = kx::engine::quat_to_xyzw(*q);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(xyzw[i], (*c.expected)[i], 1e-6f);
  }
}

class ImmersiveTest : public ::testing::Test {
 protected:
  ImmersiveTest() {
    Transform t;
    t.scale = kx::engine::Vec3(1, 2, 3);
    room = p.w().spawn(t, SceneComponent{"room"});
    p.expand();
    p.click("\U0001F4BB Immersive Environment");
    p.click(section("room"));
  }
  static std::string section(std::string_view rest) {
    return "\U0001F4BB Immersive Environment/room/" + std::string(rest);
  }
  Transform& transform() { return *p.w().get<Transform>(room); }
  std::optional<kx::common_qor::Transform> stored(const std::string& name) {
    const auto& m = p.w().resource<ImmersiveSceneValue>().get();
    if (auto it = m.find(name); it != m.end()) return it->second;
    return std::nullopt;
  }

  StoreDir store;
  Panel p;
  Entity room;
};

TEST_F(ImmersiveTest, ScaleStaysAsStoredUntilTheScaleSliderMakesItUniform) {
  p.set_slider(section("room/##position_x"), 1.0f);
  EXPECT_EQ(transform().translation.x, 40.0f);
  ASSERT_TRUE(stored("room"));
  EXPECT_EQ(stored("room")->scale, (std::array<float, 3>{1, 2, 3}));
  p.set_slider(section("room/##scale"), 1.0f);
  EXPECT_EQ(transform().scale, kx::engine::Vec3(50.0f));
  EXPECT_EQ(stored("room")->scale, (std::array<float, 3>{50, 50, 50}));
  EXPECT_EQ(stored("room")->translation[0], 40.0f);
  EXPECT_NE(store.read("immersive_scene").find("\"room\""), std::string::npos);
}

TEST_F(ImmersiveTest, RotationXToOneOnAnUnturnedAssetStoresTheNormalisedRotation) {
  p.click(section("room/Rotation"));
  p.set_slider(section("room/Rotation/##rotation_x"), 1.0f);
  const auto q = kx::engine::quat_to_xyzw(transform().rotation);
  EXPECT_NEAR(q[0], 0.7071f, 1e-4f);
  EXPECT_NEAR(q[1], 0.0f, 1e-6f);
  EXPECT_NEAR(q[2], 0.0f, 1e-6f);
  EXPECT_NEAR(q[3], 0.7071f, 1e-4f);
  ASSERT_TRUE(stored("room"));
  EXPECT_NEAR(stored("room")->rotation[0], 0.7071f, 1e-4f);
  EXPECT_NEAR(stored("room")->rotation[3], 0.7071f, 1e-4f);
}

TEST_F(ImmersiveTest, AZeroQuaternionKeepsThePreviousRotationAndStoresNothing) {
  p.click(section("room/Rotation"));
  SaveLog saves;
  // w to 0 with x, y and z at 0: no rotation left to normalise.
  p.type_into_slider(section("room/Rotation/##rotation_w"), "0");
  const auto q = kx::engine::quat_to_xyzw(transform().rotation);
  EXPECT_EQ(q, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(saves.saves_of("immersive_scene"), 0);
  EXPECT_FALSE(stored("room"));
  p.h.steps(2);
  for (float c : kx::engine::quat_to_xyzw(transform().rotation)) EXPECT_TRUE(std::isfinite(c));
}

TEST_F(ImmersiveTest, AssetsOfOneNameShareOneEntryAndTheLastChangeWins) {
  const Entity twin = p.w().spawn(Transform::from_xyz(0, 0, 0), SceneComponent{"room"});
  p.h.step();
  // Both headers have the room's identity, so both are open; the twin's
  // sliders are drawn last.
  p.set_slider(section("room/##position_y"), 0.0f);
  EXPECT_EQ(p.w().get<Transform>(twin)->translation.y, -40.0f);
  EXPECT_EQ(stored("room")->translation[1], -40.0f);
  EXPECT_EQ(p.w().resource<ImmersiveSceneValue>().get().size(), 1u);
}

}  // namespace
}  // namespace tarvel::controller_ui
