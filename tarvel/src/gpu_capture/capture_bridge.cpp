#include "gpu_capture/capture_bridge.hpp"

namespace kx::tarvel::gpu_capture {

std::string_view backend_name(RenderBackend backend) {
  switch (backend) {
    case RenderBackend::Gl: return "GL";
    case RenderBackend::Vulkan: return "Vulkan";
  }
  return "GL";
}

Receiver<CaptureBridgeRef> CaptureBridgeCell::subscribe() {
  auto [tx, rx] = bounded<CaptureBridgeRef>(1);
  std::lock_guard lock(mutex_);
  if (bridge_) {
    (void)tx.try_send(bridge_);
  } else if (!closed_) {
    waiting_.push_back(std::move(tx));
  }
  // Otherwise `tx` goes out of scope here and the channel is closed.
  return std::move(rx);
}

bool CaptureBridgeCell::publish(CaptureBridge bridge) {
  std::lock_guard lock(mutex_);
  if (bridge_ || closed_) return false;
  bridge_ = std::make_shared<const CaptureBridge>(std::move(bridge));
  // A failed send means that thread is gone already.
  for (auto& tx : waiting_) (void)tx.try_send(bridge_);
  waiting_.clear();
  return true;
}

void CaptureBridgeCell::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  waiting_.clear();
}

CaptureBridgeRef CaptureBridgeCell::get() const {
  std::lock_guard lock(mutex_);
  return bridge_;
}

bool CaptureBridgeCell::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace kx::tarvel::gpu_capture
