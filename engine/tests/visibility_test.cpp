// Visibility, bounding boxes and "in view", headless.
#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/visibility.hpp"
#include "engine/window.hpp"

namespace kx::engine {
namespace {

TEST(Visibility, MeshesInTheCamerasViewAreVisibleUnlessHiddenThemselvesOrByAParent) {
  App app;
  app.add_plugins(WindowPlugin{.primary_window = std::nullopt}, TransformPlugin{}, CameraPlugin{}, VisibilityPlugin{});
  auto& meshes = app.init_resource<Assets<Mesh>>().world().resource<Assets<Mesh>>();
  const auto quad = meshes.add(Mesh::rectangle(1, 1));
  Window w;
  w.resolution = WindowResolution{100, 100, 1.0f};
  app.world().spawn(w, PrimaryWindow{});
  app.world().spawn(Camera{}, PerspectiveProjection{}, Transform::from_xyz(0, 0, 5));
  const Entity ahead = app.world().spawn(Mesh3d{quad}, Transform{});
  const Entity behind = app.world().spawn(Mesh3d{quad}, Transform::from_xyz(0, 0, 10));
  const Entity aside = app.world().spawn(Mesh3d{quad}, Transform::from_xyz(50, 0, 0));
  const Entity parent = app.world().spawn(Transform{}, Visibility::Hidden);
  const Entity child = app.world().spawn(Mesh3d{quad}, Transform{});
  app.world().add_child(parent, child);
  app.update();
  auto in_view = [&](Entity e) { return app.world().get<ViewVisibility>(e)->value; };
  EXPECT_TRUE(in_view(ahead));
  EXPECT_FALSE(in_view(behind));
  EXPECT_FALSE(in_view(aside));
  EXPECT_FALSE(in_view(child));
  EXPECT_FALSE(app.world().get<InheritedVisibility>(child)->value);
  EXPECT_EQ(*app.world().get<Aabb>(ahead), Aabb::from_min_max(Vec3(-0.5f, -0.5f, 0), Vec3(0.5f, 0.5f, 0)));

  // A child set `Visible` shows under a hidden parent; a mesh that grows
  // into view gets a new box.
  app.world().insert(child, Visibility::Visible);
  meshes.insert(quad, Mesh::rectangle(120, 1));
  app.update();
  EXPECT_TRUE(in_view(child));
  EXPECT_TRUE(in_view(aside));
  app.world().insert(ahead, Visibility::Hidden);
  app.update();
  EXPECT_FALSE(in_view(ahead));
}

TEST(Visibility, NothingIsInViewWithoutACamera) {
  App app;
  app.add_plugins(TransformPlugin{}, VisibilityPlugin{});
  auto& meshes = app.init_resource<Assets<Mesh>>().world().resource<Assets<Mesh>>();
  const Entity e = app.world().spawn(Mesh3d{meshes.add(Mesh::rectangle(1, 1))}, Transform{});
  app.update();
  EXPECT_FALSE(app.world().get<ViewVisibility>(e)->value);
  EXPECT_TRUE(app.world().get<InheritedVisibility>(e)->value);
}

}  // namespace
}  // namespace kx::engine
