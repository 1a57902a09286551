#include "passthrough/passthrough_workers.hpp"

#include <algorithm>

namespace kx::passthrough {

std::string device_text(const std::optional<std::string>& camera_uid, std::optional<std::uint32_t> camera_id) {
  if (camera_uid) return *camera_uid;
  if (camera_id) return std::to_string(*camera_id);
  return "usb";
}

PassthroughWorkers::PassthroughWorkers(SharedSlot<std::optional<PassthroughFrame>> image, SharedFlag stop)
    : image_(std::move(image)),
      stop_(std::move(stop)),
      camera_done_(std::make_shared<std::atomic<bool>>(true)),
      detector_done_(std::make_shared<std::atomic<bool>>(true)) {}

PassthroughWorkers::~PassthroughWorkers() { join(); }

void PassthroughWorkers::adopt(std::thread camera, std::shared_ptr<std::atomic<bool>> camera_done,
                               std::thread detector, std::shared_ptr<std::atomic<bool>> detector_done) {
  camera_thread_ = std::move(camera);
  camera_done_ = std::move(camera_done);
  detector_thread_ = std::move(detector);
  detector_done_ = std::move(detector_done);
}

void PassthroughWorkers::stop_workers() { stop_->store(true); }

bool PassthroughWorkers::finished() const { return camera_done_->load() && detector_done_->load(); }

void PassthroughWorkers::join() {
  stop_workers();
  if (camera_thread_.joinable()) camera_thread_.join();
  if (detector_thread_.joinable()) detector_thread_.join();
}

void RetiredWorkers::retire(std::unique_ptr<PassthroughWorkers> workers) {
  if (!workers) return;
  workers->stop_workers();
  sets_.push_back(std::move(workers));
}

void RetiredWorkers::collect() {
  std::erase_if(sets_, [](const std::unique_ptr<PassthroughWorkers>& w) { return w->finished(); });
}

}  // namespace kx::passthrough
