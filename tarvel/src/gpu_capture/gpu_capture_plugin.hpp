#pragma once
// The render world's part of monitor and window capture (`GpuCapturePlugin`).
//
// Once per run, in its first frame, the render world publishes the capture
// bridge with its back end's name; capture threads wait for it. Each render
// frame it takes the newest frame notice of every captured screen, takes a
// newly made shared texture in once, and uploads each newer frame under the
// screen's image id. A newly installed texture is reported back to the main
// world, which marks the screen's material changed.
//
// Frame by frame: `extract_render_registry` copies the registry into the
// render world and `sync_material_refresh_to_main_world` hands the last
// frame's fresh ids to the main world (extraction); `prepare_gpu_textures`
// uploads (preparation, before drawing); `trigger_material_refresh` marks the
// materials (main world, update). At exit every capture thread is stopped and
// joined before the render world and its GPU device go.

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/app.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/sub_app.hpp"
#include "engine/system.hpp"
#include "gpu_capture/gpu_capture_registry.hpp"
#include "gpu_capture/texture_upload.hpp"

namespace kx::tarvel::gpu_capture {

struct GpuCaptureRenderEntry {
  engine::AssetId image;
  FrameReceiver frames;
};

/// The registry as the render world sees it, rebuilt at each extraction.
struct GpuCaptureRenderRegistry {
  std::vector<GpuCaptureRenderEntry> entries;
};

/// Image ids whose GPU image was replaced in this render frame.
struct GpuCaptureFreshFrameIds {
  std::unordered_set<engine::AssetId> ids;
};

/// The process's capture bridge, as the render world publishes it, and the
/// app's waker, which its capture threads wake with each frame.
struct GpuCaptureBridge {
  std::shared_ptr<CaptureBridgeCell> cell;
  engine::Waker waker;
};

/// What the render world has installed, by image id.
struct GpuCaptureUploads {
  std::unordered_map<engine::AssetId, InstalledCapture> installed;
};

struct GpuCaptureSetupState {
  bool attempted = false;
};

void extract_render_registry(engine::Res<engine::MainWorld> main, engine::ResMut<GpuCaptureRenderRegistry> registry);
void sync_material_refresh_to_main_world(engine::Res<engine::MainWorld> main,
                                         engine::ResMut<GpuCaptureFreshFrameIds> fresh);
void prepare_gpu_textures(engine::Local<GpuCaptureSetupState> setup, engine::ResMut<GpuCaptureFreshFrameIds> fresh,
                          engine::Option<engine::Res<GpuCaptureRenderRegistry>> registry,
                          engine::Res<engine::RenderDevice> device, engine::Res<GpuCaptureBridge> bridge,
                          engine::ResMut<GpuCaptureUploads> uploads);
void trigger_material_refresh(engine::ResMut<GpuCapturePendingMaterialRefresh> pending,
                              engine::Res<GpuCaptureRegistry> registry,
                              engine::Option<engine::ResMut<engine::Assets<engine::StandardMaterial>>> materials);
/// Stops and joins every capture thread once the app is told to exit.
void stop_captures_on_exit(engine::MessageReader<engine::AppExit> exits,
                           engine::Option<engine::Res<GpuCaptureSessions>> sessions);

struct GpuCapturePlugin {
  /// Makes the owner of the capture threads around the bridge cell; empty:
  /// the monitors and windows of the X server.
  std::function<std::shared_ptr<CaptureSessions>(std::shared_ptr<CaptureBridgeCell>)> make_sessions;

  void build(engine::App& app) const;
};

}  // namespace kx::tarvel::gpu_capture
