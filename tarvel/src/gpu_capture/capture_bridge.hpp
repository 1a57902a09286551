#pragma once
// The capture bridge: what the capture threads learn of the renderer's GPU
// device. The render side publishes it once per process after its GPU
// set-up; capture threads started before that wait for it.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"

namespace kx::tarvel::gpu_capture {

enum class RenderBackend { Gl, Vulkan };

/// "GL" or "Vulkan", as the log lines name the back end.
std::string_view backend_name(RenderBackend backend);

struct CaptureBridge {
  RenderBackend backend = RenderBackend::Gl;
  /// Which device renders (the GL renderer string, the Vulkan device name
  /// or UUID). Frames reach it through CPU memory, so the capture side
  /// never has to match it.
  std::string device;
  /// Called by a capture thread after each frame notice it sends: wakes the
  /// renderer's frame loop, which may be waiting for news. Empty: none.
  std::function<void()> frame_published{};
};

using CaptureBridgeRef = std::shared_ptr<const CaptureBridge>;

/// The process's bridge, set once, with the bridge channels of the capture
/// threads that wait for it. Testing the cell and queueing a waiter happen
/// under the same lock as publishing, so no waiter is left behind.
///
/// Thread: every member may be called from any thread.
class CaptureBridgeCell {
 public:
  /// A bridge channel for one capture thread (capacity 1). It holds the
  /// bridge at once when it is published, is closed when the cell is
  /// closed, and otherwise gets the bridge when it is published.
  Receiver<CaptureBridgeRef> subscribe();
  /// Sets the bridge and hands it to every waiting thread. False (and
  /// nothing changes) when a bridge was published before or the cell is
  /// closed.
  bool publish(CaptureBridge bridge);
  /// The GPU set-up failed for good, or the renderer shuts down: every
  /// waiting thread's channel is closed, and so is every later one.
  void close();
  /// The bridge once published.
  CaptureBridgeRef get() const;
  /// Whether `close` was called.
  bool is_closed() const;

 private:
  mutable std::mutex mutex_;
  CaptureBridgeRef bridge_;                        // guarded by mutex_
  bool closed_ = false;                            // guarded by mutex_
  std::vector<Sender<CaptureBridgeRef>> waiting_;  // guarded by mutex_
};

}  // namespace kx::tarvel::gpu_capture
