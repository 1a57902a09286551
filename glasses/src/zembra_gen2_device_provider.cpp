#include "zembra_gen2_device_provider.hpp"

#include <cstring>
#include <vector>

#include "hid_runtime.hpp"
#include "log.hpp"

namespace zembra::xr {

ZembraGen2DeviceProvider::~ZembraGen2DeviceProvider() { shutdown(); }

void ZembraGen2DeviceProvider::initialize(const char*, const char*) {
  if (initialized_) return;
  if (!acquire_hid_runtime()) return;
  hid_device* device = hid_open(kZembraVendorId, static_cast<unsigned short>(product_id_), nullptr);
  if (!device) {
    release_hid_runtime();
    return;
  }
  {
    std::lock_guard lock(ioMutex_);
    device_ = device;
  }
  initialized_ = true;
}

void ZembraGen2DeviceProvider::start() {
  if (!initialized_ || started_) return;
  started_ = true;
}

void ZembraGen2DeviceProvider::stop() {
  if (!started_) {
    GLOG_I("ZembraGen2DeviceProvider is not started");
    return;
  }
  started_ = false;
}

void ZembraGen2DeviceProvider::shutdown() {
  if (!initialized_) return;
  if (started_) stop();
  {
    std::lock_guard lock(ioMutex_);
    if (device_) hid_close(device_);
    device_ = nullptr;
  }
  release_hid_runtime();
  initialized_ = false;
}

int ZembraGen2DeviceProvider::write(const std::uint8_t* data, std::uint32_t length) {
  std::lock_guard lock(ioMutex_);
  if (length == 0 || !data || !device_) return -1;
  std::vector<std::uint8_t> report(length + 1, 0);
  std::memcpy(report.data() + 1, data, length);
  return hid_write(device_, report.data(), report.size());
}

int ZembraGen2DeviceProvider::read(std::uint8_t* buffer, int length) {
  hid_device* device = nullptr;
  {
    std::lock_guard lock(ioMutex_);
    device = device_;
  }
  if (!device) return -1;
  if (!buffer || length <= 0) return -2;
  std::memset(buffer, 0, static_cast<std::size_t>(length));
  return hid_read_timeout(device, buffer, static_cast<std::size_t>(length), 1000);
}

bool ZembraGen2DeviceProvider::get_thread_ids(int* out) {
  if (!out) {
    GLOG_I("ZembraGen2DeviceProvider: threadId array pointer is null");
    return false;
  }
  if (!started_) {
    GLOG_I("ZembraGen2DeviceProvider is not started");
    return false;
  }
  out[0] = threadId_;
  out[1] = -1;
  GLOG_I("ZembraGen2DeviceProvider get thread IDs successfully: USB thread 1=%d, USB thread 2=%d", out[0], out[1]);
  return true;
}

}  // namespace zembra::xr
