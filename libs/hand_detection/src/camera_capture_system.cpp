#include "hand_detection/camera_capture_system.hpp"

#include <thread>

namespace kx::hand_detection::camera {
namespace {

const char* const kStopped = "Stopped";

class CaptureHandle final : public CameraHandle {
 public:
  CaptureHandle(camera_capture::Camera camera, std::shared_ptr<const std::atomic<bool>> stop)
      : camera_(std::move(camera)), stop_(std::move(stop)) {}

  tl::expected<void, std::string> set_resolution(std::uint32_t width, std::uint32_t height) override {
    if (stopped()) return tl::unexpected(std::string(kStopped));
    return camera_.set_resolution(width, height);
  }
  tl::expected<bool, std::string> read_frame(Mat& image) override {
    if (stopped()) return tl::unexpected(std::string(kStopped));
    return camera_.read_frame(image);
  }

 private:
  bool stopped() const { return stop_ && stop_->load(); }

  camera_capture::Camera camera_;
  std::shared_ptr<const std::atomic<bool>> stop_;
};

}  // namespace

CameraCaptureSystem::CameraCaptureSystem(std::shared_ptr<camera_capture::CameraBackend> backend,
                                         camera_capture::CameraOptions options,
                                         std::shared_ptr<const std::atomic<bool>> stop)
    : backend_(std::move(backend)), options_(options), stop_(std::move(stop)) {}

tl::expected<std::vector<DeviceInfo>, std::string> CameraCaptureSystem::list_devices() {
  auto devices = backend_->list_devices();
  if (!devices) return tl::unexpected(devices.error().to_string());
  std::vector<DeviceInfo> out;
  out.reserve(devices->size());
  for (auto& d : *devices) out.push_back(DeviceInfo{std::move(d.id), std::move(d.name)});
  return out;
}

tl::expected<std::unique_ptr<CameraHandle>, std::string> CameraCaptureSystem::open(std::uint32_t index) {
  if (stopped()) return tl::unexpected(std::string(kStopped));
  auto camera = camera_capture::Camera::open(index, backend_, options_);
  if (!camera) return tl::unexpected(std::move(camera.error()));
  return std::make_unique<CaptureHandle>(std::move(*camera), stop_);
}

void CameraCaptureSystem::sleep(std::chrono::milliseconds duration) {
  if (!stopped()) std::this_thread::sleep_for(duration);
}

}  // namespace kx::hand_detection::camera
