#include "gpu_capture/gpu_capture_plugin.hpp"

#include "base/log.hpp"
#include "gpu_capture/log_target.hpp"

namespace kx::tarvel::gpu_capture {

using namespace kx::engine;

void extract_render_registry(Res<MainWorld> main, ResMut<GpuCaptureRenderRegistry> registry) {
  const auto* source = (*main)->get_resource<GpuCaptureRegistry>();
  if (source == nullptr) return;
  GpuCaptureRenderRegistry copy;
  copy.entries.reserve(source->entries.size());
  for (const auto& e : source->entries) copy.entries.push_back(GpuCaptureRenderEntry{e.image.id, e.frames});
  *registry = std::move(copy);
}

void sync_material_refresh_to_main_world(Res<MainWorld> main, ResMut<GpuCaptureFreshFrameIds> fresh) {
  if (fresh->ids.empty()) return;
  auto& pending = (*main)->init_resource<GpuCapturePendingMaterialRefresh>();
  pending.ids.insert(fresh->ids.begin(), fresh->ids.end());
  fresh->ids.clear();
}

void prepare_gpu_textures(Local<GpuCaptureSetupState> setup, ResMut<GpuCaptureFreshFrameIds> fresh,
                          Option<Res<GpuCaptureRenderRegistry>> registry, Res<RenderDevice> device,
                          Res<GpuCaptureBridge> bridge, ResMut<GpuCaptureUploads> uploads) {
  fresh->ids.clear();
  if (!registry) return;
  engine::RenderBackend& backend = *device->backend;
  if (!setup->attempted) {
    setup->attempted = true;
    if (auto ready = setup_gpu_capture(*bridge->cell, backend, [waker = bridge->waker] { waker.wake(); }); !ready) {
      KX_ERROR(kLog, "GPU capture disabled: {}", ready.error());
      return;
    }
  }

  // The GPU images of screens that are gone go with them.
  for (auto it = uploads->installed.begin(); it != uploads->installed.end();) {
    const bool listed = std::any_of(registry->entries.begin(), registry->entries.end(),
                                    [&](const GpuCaptureRenderEntry& e) { return e.image == it->first; });
    if (listed) {
      ++it;
      continue;
    }
    backend.remove_image(it->first);
    it = uploads->installed.erase(it);
  }

  for (const auto& entry : registry->entries) {
    if (!entry.frames) continue;
    // Only the newest notice counts; the texture holds the newest image.
    std::optional<CaptureFrameNotice> newest;
    while (auto notice = entry.frames->try_recv()) newest = std::move(*notice);
    if (!newest) continue;
    InstalledCapture& installed = uploads->installed[entry.image];
    const ImportOutcome outcome = import_shared_texture(*newest, installed);
    if (outcome == ImportOutcome::Dropped) continue;
    if (outcome == ImportOutcome::Installed) fresh->ids.insert(entry.image);
    (void)upload_newest_frame(backend, entry.image, installed);
  }
}

void trigger_material_refresh(ResMut<GpuCapturePendingMaterialRefresh> pending, Res<GpuCaptureRegistry> registry,
                              Option<ResMut<Assets<StandardMaterial>>> materials) {
  if (pending->ids.empty()) return;
  const auto ids = std::exchange(pending->ids, {});
  if (!materials) return;
  for (const auto& entry : registry->entries) {
    if (ids.count(entry.image.id) != 0) materials->mark_changed(entry.material);
  }
}

void stop_captures_on_exit(MessageReader<AppExit> exits, Option<Res<GpuCaptureSessions>> sessions) {
  if (exits.read().empty() || !sessions || !sessions->sessions) return;
  sessions->sessions->stop_all();
}

void GpuCapturePlugin::build(App& app) const {
  auto cell = std::make_shared<CaptureBridgeCell>();
  std::shared_ptr<CaptureSessions> sessions = make_sessions ? make_sessions(cell) : CaptureSessions::x11(cell);
  app.insert_resource(GpuCaptureSessions{std::move(sessions)});
  app.init_resource<GpuCaptureRegistry>();
  app.init_resource<GpuCapturePendingMaterialRefresh>();
  app.add_systems(Schedule::Update, trigger_material_refresh);
  app.add_systems(Schedule::Last, stop_captures_on_exit);

  SubApp* render = app.get_sub_app<RenderApp>();
  if (render == nullptr) return;
  render->world().insert_resource(GpuCaptureRenderRegistry{});
  render->world().insert_resource(GpuCaptureFreshFrameIds{});
  render->world().insert_resource(GpuCaptureUploads{});
  render->world().insert_resource(GpuCaptureBridge{cell, app.waker()});
  render->add_systems(RenderSchedule::Extract, extract_render_registry, sync_material_refresh_to_main_world);
  render->add_systems(RenderSchedule::Prepare, prepare_gpu_textures);
}

}  // namespace kx::tarvel::gpu_capture
