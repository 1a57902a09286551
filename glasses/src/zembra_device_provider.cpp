#include "zembra_device_provider.hpp"

#include <chrono>
#include <cstring>
#include <vector>

#include "hid_runtime.hpp"
#include "log.hpp"
#include "thread_id.hpp"

namespace zembra::xr {

ZembraDeviceProvider::~ZembraDeviceProvider() {
  set_imu_report_handler(nullptr);
  shutdown();
  // A reader stopped from its own IMU callback is joined here, by its owner.
  join_stopped_reader();
}

bool ZembraDeviceProvider::on_reader_thread() const {
  return readerThread_.joinable() && readerThread_.get_id() == std::this_thread::get_id();
}

void ZembraDeviceProvider::join_stopped_reader() {
  if (readerThread_.joinable() && !on_reader_thread()) readerThread_.join();
}

std::string ZembraDeviceProvider::find_device_path(int interface_number) const {
  hid_device_info* list = hid_enumerate(kZembraVendorId, static_cast<unsigned short>(product_id_));
  if (!list) {
    GLOG_E("No HID devices found for product: 0x%04X", static_cast<unsigned>(product_id_));
    return {};
  }
  std::string path;
  for (hid_device_info* info = list; info; info = info->next) {
    if (info->interface_number == interface_number && info->path) {
      path = info->path;
      break;
    }
  }
  hid_free_enumeration(list);
  return path;
}

void ZembraDeviceProvider::initialize(const char*, const char*) {
  if (initialized_) return;
  if (!acquire_hid_runtime()) return;
  const std::string path = find_device_path(1);
  if (path.empty()) {
    GLOG_E("No MCU device found");
    release_hid_runtime();
    return;
  }
  hid_device* device = hid_open_path(path.c_str());
  if (!device) {
    release_hid_runtime();
    return;
  }
  {
    std::lock_guard lock(ioMutex_);
    mcuDevice_ = device;
  }
  initialized_ = true;
}

void ZembraDeviceProvider::start() {
  if (!initialized_ || started_) return;
  const std::string path = find_device_path(0);
  if (path.empty()) {
    GLOG_E("No IMU device found");
    return;
  }
  // A reader stopped from its own callback may still be finishing; started
  // again from that callback, it simply carries on with the new device.
  const bool restart_in_reader = on_reader_thread();
  if (!restart_in_reader) join_stopped_reader();
  imuDevice_ = hid_open_path(path.c_str());
  if (!imuDevice_) {
    GLOG_E("ZembraDeviceProvider: Failed to open IMU device");
    return;
  }
  running_ = true;
  if (!restart_in_reader) readerThread_ = std::thread([this] { reader_loop(); });
  started_ = true;
}

void ZembraDeviceProvider::reader_loop() {
  threadId_ = current_thread_id();
  std::uint8_t buffer[64];
  while (running_ && imuDevice_) {
    std::memset(buffer, 0, sizeof buffer);
    const int r = hid_read_timeout(imuDevice_, buffer, sizeof buffer, 1000);
    if (!running_) break;
    if (r < 0) {
      GLOG_D("ImuReadThread: Read error");
      for (int i = 0; i < 20 && running_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else if (r > 0) {
      std::lock_guard lock(handlerMutex_);
      if (imuReportHandler_) imuReportHandler_(buffer, static_cast<std::uint16_t>(r));
    } else {
      GLOG_D("ImuReadThread: Read timeout, no need to sleep");
    }
  }
  GLOG_I("ZembraDeviceProvider: IMU reading thread stopped");
}

void ZembraDeviceProvider::stop() {
  if (!started_) {
    GLOG_I("ZembraDeviceProvider is not started");
    return;
  }
  running_ = false;
  // From an IMU callback on the reader thread the loop ends once the callback
  // returns; a thread never joins itself, so start or the destructor joins it.
  join_stopped_reader();
  if (imuDevice_) {
    hid_close(imuDevice_);
    imuDevice_ = nullptr;
  }
  threadId_ = -1;
  started_ = false;
}

void ZembraDeviceProvider::shutdown() {
  if (!initialized_) return;
  if (started_) stop();
  {
    std::lock_guard lock(ioMutex_);
    if (mcuDevice_) hid_close(mcuDevice_);
    mcuDevice_ = nullptr;
  }
  release_hid_runtime();
  initialized_ = false;
}

int ZembraDeviceProvider::write(const std::uint8_t* data, std::uint32_t length) {
  std::lock_guard lock(ioMutex_);
  if (length == 0 || !data || !mcuDevice_) return -1;
  std::vector<std::uint8_t> report(length + 1, 0);
  std::memcpy(report.data() + 1, data, length);
  return hid_write(mcuDevice_, report.data(), report.size());
}

int ZembraDeviceProvider::read(std::uint8_t* buffer, int length) {
  hid_device* device = nullptr;
  {
    std::lock_guard lock(ioMutex_);
    device = mcuDevice_;
  }
  if (!device) return -1;
  if (!buffer || length <= 0) return -2;
  std::memset(buffer, 0, static_cast<std::size_t>(length));
  return hid_read_timeout(device, buffer, static_cast<std::size_t>(length), 1000);
}

bool ZembraDeviceProvider::get_thread_ids(int* out) {
  if (!out) {
    GLOG_I("ZembraDeviceProvider: threadId array pointer is null");
    return false;
  }
  if (!started_) {
    GLOG_I("ZembraDeviceProvider is not started");
    return false;
  }
  out[0] = threadId_;
  out[1] = -1;
  GLOG_I("ZembraDeviceProvider get thread IDs successfully: USB thread 1=%d, USB thread 2=%d", out[0], out[1]);
  return true;
}

void ZembraDeviceProvider::set_imu_report_handler(ImuReportHandler handler) {
  std::lock_guard lock(handlerMutex_);
  imuReportHandler_ = std::move(handler);
}

}  // namespace zembra::xr
