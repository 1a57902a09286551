#include "engine/gizmos.hpp"

#include "engine/app.hpp"

namespace kx::engine {

void GizmoPlugin::build(App& app) const {
  app.init_resource<GizmoBuffer>().init_resource<GizmoConfigStore>();
  app.world().resource<GizmoConfigStore>().config<DefaultGizmoConfigGroup>();
  app.add_systems(Schedule::First, [](ResMut<GizmoBuffer> buffer) { buffer->lines.clear(); });
}

}  // namespace kx::engine
