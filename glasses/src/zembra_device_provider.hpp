// First-generation glasses: commands on HID interface 1 (MCU), IMU reports
// on interface 0, read by the provider's own thread.
#pragma once

#include <hidapi/hidapi.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "device_provider.hpp"

namespace zembra::xr {

using ImuReportHandler = std::function<void(const std::uint8_t*, std::uint16_t)>;

class ZembraDeviceProvider final : public XRDeviceProvider {
 public:
  ZembraDeviceProvider() = default;
  ~ZembraDeviceProvider() override;
  void initialize(const char* config_text, const char* cache_dir) override;
  void start() override;
  void stop() override;
  void shutdown() override;
  int write(const std::uint8_t* data, std::uint32_t length) override;
  int read(std::uint8_t* buffer, int length) override;
  std::uint16_t packet_size() const override { return 64; }
  bool get_thread_ids(int* out) override;

  // Replaces the receiver of IMU reports; an empty handler drops them. Once
  // this returns, the previous handler is no longer running.
  void set_imu_report_handler(ImuReportHandler handler);

 private:
  std::string find_device_path(int interface_number) const;
  void reader_loop();
  bool on_reader_thread() const;
  // Joins a reader whose loop was told to stop, unless called on it.
  void join_stopped_reader();

  std::atomic<int> threadId_{-1};
  std::mutex ioMutex_;                 // serialises writes with closing the MCU device
  hid_device* mcuDevice_ = nullptr;    // guarded by ioMutex_ for write/close
  hid_device* imuDevice_ = nullptr;    // read only by the reader thread while it runs
  std::atomic<bool> running_{false};
  std::mutex handlerMutex_;
  ImuReportHandler imuReportHandler_;  // guarded by handlerMutex_
  std::thread readerThread_;
};

}  // namespace zembra::xr
