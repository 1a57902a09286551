#pragma once
// The render plugin: the render sub-app, its back end, and the extraction
// of the main world's cameras, meshes, materials, lines, UI and GUI into a
// `RenderFrame` after `Last` of every frame.
//
// A frame is drawn only when it would show something new: a mesh or image
// was written or removed, a read-back is asked for, a redraw was requested
// (`RedrawRequest`), or the frame differs from the one the windows show
// (cameras within the wobble of motion sensors at rest count as unmoved).
// A drawn frame wakes the app's loop (`Waker`), so that whatever is moving
// is drawn again at the next chance; once nothing changes, nothing is
// drawn. Frames with windows are at least one refresh period apart
// (`DisplayRefresh`) unless presenting waits for the display anyway. Drawn
// frames are counted (`FramesDrawn`) and each is logged at debug level
// ("frame N drawn", target engine::render).
//
// Read-backs (tests, screenshots):
//   auto pixels = request_readback(app.world(), TargetId{...});
//   app.update();
//   std::optional<ReadbackImage> img = pixels->take();

#include <memory>
#include <mutex>
#include <optional>

#include "engine/render/render_backend.hpp"
#include "engine/time.hpp"

namespace kx::engine {

class App;
class World;

/// The back end, in the render world.
struct RenderDevice {
  std::shared_ptr<RenderBackend> backend;
};

/// What the GUI plugin hands to extraction each frame (main world).
struct PendingGuiDrawLists {
  std::vector<GuiDrawList> lists;
};

/// True while no GPU pipeline is waiting to be built (main world; kept by
/// the render world during extraction).
struct RenderPipelinesReady {
  bool value = false;
};

/// The window-creation needs of the back end (main world; read by the
/// window back end when it creates windows).
struct RenderSurfaceRequirements {
  SurfaceRequirements value;
};

/// Asks for the next frame to be drawn even if nothing in it changed (main
/// world): the window system lost a window's picture, for one.
struct RedrawRequest {
  bool requested = false;
};

/// The refresh period of the display the windows show on (main world; kept
/// by the window back end). Zero: frames are not spaced.
struct DisplayRefresh {
  Duration period{0};
};

/// Frames drawn so far (render world); the main world holds the count as
/// of its last extraction.
struct FramesDrawn {
  std::uint64_t count = 0;
};

/// The result of one read-back, filled after the frame that drew it.
class ReadbackSlot {
 public:
  void fill(std::optional<ReadbackImage> image) {
    std::lock_guard lock(mutex_);
    image_ = std::move(image);
    done_ = true;
  }
  bool done() const {
    std::lock_guard lock(mutex_);
    return done_;
  }
  /// The pixels once delivered (empty before, or when the target did not
  /// exist).
  std::optional<ReadbackImage> take() {
    std::lock_guard lock(mutex_);
    return std::move(image_);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<ReadbackImage> image_;  // guarded by mutex_
  bool done_ = false;                   // guarded by mutex_
};

/// Read-backs asked for in the main world, served in the next render.
struct PendingReadbacks {
  std::vector<std::pair<TargetId, std::shared_ptr<ReadbackSlot>>> requests;
};

/// Asks for the pixels of `target` after the next frame is drawn.
std::shared_ptr<ReadbackSlot> request_readback(World& world, TargetId target);
/// The target of an image or of a window entity.
inline TargetId image_target(Handle<Image> h) { return TargetId{TargetId::Kind::Image, {}, h.id}; }
inline TargetId window_target(Entity e) { return TargetId{TargetId::Kind::Window, e, {}}; }

struct RenderPlugin {
  /// Empty: KX_RENDER_BACKEND ("opengl", "vulkan"), else OpenGL.
  std::optional<RenderBackendKind> backend;
  void build(App& app) const;
};

/// The back end chosen by `RenderPlugin` for `requested`.
RenderBackendKind choose_backend(std::optional<RenderBackendKind> requested);

}  // namespace kx::engine
