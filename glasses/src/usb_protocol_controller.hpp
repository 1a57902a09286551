// The one object through which the exports talk to a pair of glasses: picks
// the protocol classes, owns the task manager, runs the USB response
// monitoring thread and routes what it reads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "glasses/glasses.h"
#include "imu_data_parser.hpp"
#include "task_manager.hpp"
#include "usb_protocol.hpp"

namespace zembra::xr {

class XRDeviceProvider;

// State callback kinds.
inline constexpr int kStateBrightness = 0;
inline constexpr int kStateVolume = 1;
inline constexpr int kStateDisplayMode = 2;
inline constexpr int kStateFilmMode = 3;
inline constexpr int kStateNativeDof = 4;

class UsbProtocolController {
 public:
  // protocol_version 1 selects protocol V2, any other value V1.
  UsbProtocolController(XRDeviceProvider* provider, int protocol_version,
                        std::chrono::milliseconds ack_timeout = std::chrono::seconds(1));
  ~UsbProtocolController();
  UsbProtocolController(const UsbProtocolController&) = delete;
  UsbProtocolController& operator=(const UsbProtocolController&) = delete;

  // Start and stop the monitoring thread. Either may be called from a
  // callback on the monitoring thread itself: Stop then ends the loop when
  // the callback returns, and the thread is joined by the next Start, Stop
  // or the destructor called from another thread.
  void Start();
  void Stop();
  bool IsRunning() const { return running_; }

  // Queues the command without waiting.
  void SubmitCommand(std::uint16_t msg_id, const std::uint8_t* payload, std::uint16_t length);
  // Queues and waits; true when the acknowledgement reported success.
  // Errors: false when not started, in calibration mode, or on time-out.
  bool ExecuteCommand(std::uint16_t msg_id, const std::uint8_t* payload, std::uint16_t length);
  // Queues and waits; the acknowledgement (a failed, empty one on time-out),
  // or null when refused.
  std::shared_ptr<Message> ExecuteCommandWithResponse(std::uint16_t msg_id, const std::uint8_t* payload,
                                                      std::uint16_t length);
  // As above but allowed while calibration mode shuts ordinary commands out.
  std::shared_ptr<Message> ExecuteCalibrationCommandWithResponse(std::uint16_t msg_id, const std::uint8_t* payload,
                                                                 std::uint16_t length);
  std::uint16_t GetPacketSize() const;

  void SetStateCallback(glasses_state_callback callback);
  void SetImuRawCallback(glasses_imu_raw_callback callback);
  void SetImuPoseCallback(glasses_imu_pose_callback callback);

  // One raw packet of the first-generation IMU interface.
  // Thread: the provider's IMU reading thread.
  void ProcessImuData(const std::uint8_t* packet, std::uint16_t length);

  void SetCalibrationMode(bool on) { calibrationMode_ = on; }

  // Reads the calibration blob of the glasses (ordinary commands are refused
  // meanwhile). The bytes live in a process-wide buffer until the next read.
  // Errors: null (and *length 0) when not started or the read failed.
  const std::uint8_t* ReadCalibrationData(int* length);

 private:
  std::shared_ptr<Message> ExecuteCommandWithResponseInternal(std::uint16_t msg_id, const std::uint8_t* payload,
                                                              std::uint16_t length, bool bypass_calibration_mode,
                                                              const std::string& label);
  void SendUsbCommand(int msg_id, const std::shared_ptr<Payload>& payload);
  void MonitorLoop();
  void HandleMcuResponse(std::uint16_t msg_id, const std::uint8_t* payload, std::uint16_t length);
  bool HandleEventV1(std::uint16_t msg_id, const std::uint8_t* payload, std::uint16_t length);
  bool HandleStateReportV2(std::uint16_t msg_id, const std::uint8_t* payload, std::uint16_t length);
  void HandleImuResponseV1(std::uint16_t msg_id, const std::uint8_t* payload, std::uint16_t length,
                           std::uint32_t stamp_fine, std::uint32_t stamp_coarse);
  void HandleImuResponseV2(std::uint16_t msg_id, const std::uint8_t* payload, std::uint16_t length);
  bool IsV2() const { return protocolVersion_ == 1; }
  bool OnMonitorThreadLocked() const;
  // Joins a monitoring thread whose loop was told to stop; releases the lock
  // meanwhile. Never called on the monitoring thread.
  void JoinStoppedMonitorLocked(std::unique_lock<std::mutex>& lock);

  XRDeviceProvider* provider_;
  std::unique_ptr<TaskManager> taskManager_;
  int protocolVersion_;
  std::unique_ptr<UsbProtocolBuilder> builder_;
  std::unique_ptr<UsbImuDataParser> imuDataParser_;
  std::unique_ptr<UsbProtocolParser> mcuParser_;
  std::unique_ptr<UsbProtocolParser> imuParser_;
  // Set before Start by the exports; atomic so a late change is still safe.
  std::atomic<glasses_imu_raw_callback> imuRawCallback_{nullptr};
  std::atomic<glasses_imu_pose_callback> imuPoseCallback_{nullptr};
  std::atomic<glasses_state_callback> stateCallback_{nullptr};
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  std::mutex lifecycleMutex_;
  std::condition_variable stopCv_;
  std::atomic<bool> calibrationMode_{false};
  std::thread monitorThread_;  // guarded by lifecycleMutex_
};

}  // namespace zembra::xr
