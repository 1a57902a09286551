// Second-generation glasses: one HID device carries commands, answers,
// state reports and IMU reports; the controller's monitoring thread reads it.
#pragma once

#include <hidapi/hidapi.h>

#include <atomic>
#include <mutex>

#include "device_provider.hpp"

namespace zembra::xr {

class ZembraGen2DeviceProvider final : public XRDeviceProvider {
 public:
  ZembraGen2DeviceProvider() = default;
  ~ZembraGen2DeviceProvider() override;
  void initialize(const char* config_text, const char* cache_dir) override;
  void start() override;
  void stop() override;
  void shutdown() override;
  int write(const std::uint8_t* data, std::uint32_t length) override;
  int read(std::uint8_t* buffer, int length) override;
  std::uint16_t packet_size() const override { return 64; }
  bool get_thread_ids(int* out) override;

  // Thread: called by the controller's monitoring thread with its own id.
  void set_monitor_thread_id(int id) { threadId_ = id; }

 private:
  std::atomic<int> threadId_{-1};
  std::mutex ioMutex_;             // serialises writes with closing
  hid_device* device_ = nullptr;   // guarded by ioMutex_ for write/close
};

}  // namespace zembra::xr
