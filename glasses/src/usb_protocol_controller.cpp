#include "usb_protocol_controller.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "calibration/calibration_params.hpp"
#include "calibration/usb_calibration_reader.hpp"
#include "device_provider.hpp"
#include "log.hpp"
#include "thread_id.hpp"
#include "zembra_gen2_device_provider.hpp"

namespace zembra::xr {
namespace {

struct CalibrationBuffer {
  std::mutex mutex;
  std::uint8_t bytes[kMaxCalibrationBytes];  // guarded by mutex
};

CalibrationBuffer& calibration_buffer() {
  static CalibrationBuffer buffer;
  return buffer;
}

}  // namespace

UsbProtocolController::UsbProtocolController(XRDeviceProvider* provider, int protocol_version,
                                             std::chrono::milliseconds ack_timeout)
    : provider_(provider),
      taskManager_(std::make_unique<TaskManager>(ack_timeout)),
      protocolVersion_(protocol_version) {
  if (!provider_) GLOG_E("UsbProtocolController: Device provider is null");
  auto mcu_handler = [this](std::uint16_t id, const std::uint8_t* p, std::uint16_t n, std::uint32_t, std::uint32_t) {
    HandleMcuResponse(id, p, n);
  };
  if (IsV2()) {
    GLOG_I("UsbProtocolController: Creating V2 protocol instances for Gen2 device");
    builder_ = std::make_unique<UsbProtocolBuilderV2>();
    imuDataParser_ = std::make_unique<UsbImuDataParserV2>();
    mcuParser_ = std::make_unique<UsbProtocolParserV2>(provider_, mcu_handler);
  } else {
    GLOG_I("UsbProtocolController: Creating V1 protocol instances for Gen1/Vessa device");
    builder_ = std::make_unique<UsbProtocolBuilderV1>();
    imuDataParser_ = std::make_unique<UsbImuDataParserV1>();
    mcuParser_ = std::make_unique<UsbProtocolParserV1>(provider_, mcu_handler);
    imuParser_ = std::make_unique<UsbProtocolParserV1>(
        provider_, [this](std::uint16_t id, const std::uint8_t* p, std::uint16_t n, std::uint32_t fine,
                          std::uint32_t coarse) { HandleImuResponseV1(id, p, n, fine, coarse); });
  }
  GLOG_I("UsbProtocolController created with protocol version: %s", IsV2() ? "V2" : "V1");
}

UsbProtocolController::~UsbProtocolController() {
  // Also joins a monitoring thread that a callback stopped earlier. (Called
  // from that thread itself, the controller would be destroyed under its
  // own running loop: the exports never do that.)
  Stop();
  mcuParser_.reset();
  imuParser_.reset();
  imuDataParser_.reset();
  builder_.reset();
  GLOG_I("UsbProtocolController destroyed");
  taskManager_.reset();
}

void UsbProtocolController::Start() {
  std::unique_lock lock(lifecycleMutex_);
  if (running_) {
    GLOG_I("UsbProtocolController is already started");
    return;
  }
  if (!provider_) {
    GLOG_E("Device provider is null, cannot start USB control protocol");
    return;
  }
  if (OnMonitorThreadLocked()) {
    // Started again from a callback after a Stop from a callback: this very
    // thread is still the monitoring loop, which simply carries on.
    stopRequested_ = false;
    running_ = true;
    GLOG_I("UsbProtocolController started with monitoring thread");
    return;
  }
  // A loop that was stopped from its own thread may still be finishing.
  JoinStoppedMonitorLocked(lock);
  stopRequested_ = false;
  running_ = true;
  monitorThread_ = std::thread([this] { MonitorLoop(); });
  GLOG_I("UsbProtocolController started with monitoring thread");
}

void UsbProtocolController::Stop() {
  std::unique_lock lock(lifecycleMutex_);
  if (!running_) {
    GLOG_I("UsbProtocolController is not started");
  } else {
    stopRequested_ = true;
    running_ = false;
    stopCv_.notify_all();
    GLOG_I("UsbProtocolController stopped");
  }
  // From a callback on the monitoring thread the loop ends once the callback
  // returns; the thread cannot join itself, so the next Start, Stop or the
  // destructor called from elsewhere joins it.
  if (!OnMonitorThreadLocked()) JoinStoppedMonitorLocked(lock);
}

bool UsbProtocolController::OnMonitorThreadLocked() const {
  return monitorThread_.joinable() && monitorThread_.get_id() == std::this_thread::get_id();
}

void UsbProtocolController::JoinStoppedMonitorLocked(std::unique_lock<std::mutex>& lock) {
  if (!monitorThread_.joinable()) return;
  std::thread thread = std::move(monitorThread_);
  lock.unlock();
  thread.join();
  lock.lock();
}

void UsbProtocolController::MonitorLoop() {
  if (IsV2()) {
    if (auto* gen2 = dynamic_cast<ZembraGen2DeviceProvider*>(provider_)) gen2->set_monitor_thread_id(current_thread_id());
  }
  GLOG_I("USB response monitoring thread started");
  const std::uint16_t n = provider_->packet_size();
  std::vector<std::uint8_t> buffer(n);
  while (!stopRequested_) {
    try {
      std::fill(buffer.begin(), buffer.end(), 0);
      const int r = provider_->read(buffer.data(), n);
      if (r < 0) {
        // An unplugged device must not spin this thread; Stop cuts the wait.
        std::unique_lock lock(lifecycleMutex_);
        stopCv_.wait_for(lock, std::chrono::milliseconds(1000), [this] { return stopRequested_.load(); });
      } else if (r > 0) {
        if (!mcuParser_) {
          GLOG_E("UsbProtocolController: MCU protocol parser is not initialized");
        } else if (!mcuParser_->Parse(buffer.data())) {
          GLOG_E("UsbProtocolController: Failed to process MCU response");
        }
      }
    } catch (const std::exception& e) {
      GLOG_E("Exception in monitoring thread: %s", e.what());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  GLOG_I("USB response monitoring thread stopped");
}

void UsbProtocolController::SubmitCommand(std::uint16_t msg_id, const std::uint8_t* payload, std::uint16_t length) {
  if (!running_) {
    GLOG_E("UsbProtocolController is not started, cannot submit command");
    return;
  }
  if (calibrationMode_) {
    GLOG_I("UsbProtocolController: Command submission rejected (msgId: 0x%04X) - calibration mode active", msg_id);
    return;
  }
  GLOG_I("------------------------------start--------------------------------");
  taskManager_->submit(
      msg_id, std::make_shared<SendPayload>(payload, length),
      [this](int id, std::shared_ptr<Payload> p) { SendUsbCommand(id, p); }, IsV2());
  GLOG_I("USB command submitted asynchronously with msgId: 0x%04X", msg_id);
  GLOG_I("------------------------------end--------------------------------");
}

bool UsbProtocolController::ExecuteCommand(std::uint16_t msg_id, const std::uint8_t* payload, std::uint16_t length) {
  if (!running_) {
    GLOG_E("UsbProtocolController is not started, cannot execute command");
    return false;
  }
  if (calibrationMode_) {
    GLOG_I("UsbProtocolController: Command execution rejected (msgId: 0x%04X) - calibration mode active", msg_id);
    return false;
  }
  GLOG_I("------------------------------start--------------------------------");
  const bool ok = taskManager_->execute(
      msg_id, std::make_shared<SendPayload>(payload, length),
      [this](int id, std::shared_ptr<Payload> p) { SendUsbCommand(id, p); }, IsV2());
  GLOG_I("USB command executed synchronously with msgId: 0x%04X", msg_id);
  GLOG_I("------------------------------end--------------------------------");
  return ok;
}

std::shared_ptr<Message> UsbProtocolController::ExecuteCommandWithResponse(std::uint16_t msg_id,
                                                                           const std::uint8_t* payload,
                                                                           std::uint16_t length) {
  return ExecuteCommandWithResponseInternal(msg_id, payload, length, false, "");
}

std::shared_ptr<Message> UsbProtocolController::ExecuteCalibrationCommandWithResponse(std::uint16_t msg_id,
                                                                                      const std::uint8_t* payload,
                                                                                      std::uint16_t length) {
  return ExecuteCommandWithResponseInternal(msg_id, payload, length, true, "calibration");
}

std::shared_ptr<Message> UsbProtocolController::ExecuteCommandWithResponseInternal(
    std::uint16_t msg_id, const std::uint8_t* payload, std::uint16_t length, bool bypass_calibration_mode,
    const std::string& label) {
  if (!running_) {
    GLOG_E("UsbProtocolController is not started, cannot execute %scommand", label.c_str());
    return nullptr;
  }
  if (calibrationMode_ && !bypass_calibration_mode) {
    GLOG_I("UsbProtocolController: %sCommand execution with response rejected (msgId: 0x%04X) - calibration mode "
           "active",
           label.c_str(), msg_id);
    return nullptr;
  }
  GLOG_I("------------------------------start %scommand--------------------------------", label.c_str());
  auto ack = taskManager_->executeWithResponse(
      msg_id, std::make_shared<SendPayload>(payload, length),
      [this](int id, std::shared_ptr<Payload> p) { SendUsbCommand(id, p); }, IsV2());
  GLOG_I("------------------------------end %scommand--------------------------------", label.c_str());
  return ack;
}

std::uint16_t UsbProtocolController::GetPacketSize() const {
  if (!provider_) {
    GLOG_E("UsbProtocolController: Device provider is null");
    return 0;
  }
  return provider_->packet_size();
}

void UsbProtocolController::SendUsbCommand(int msg_id, const std::shared_ptr<Payload>& payload) {
  auto* send = dynamic_cast<SendPayload*>(payload.get());
  if (!send) {
    GLOG_E("Invalid payload type for USB command");
    return;
  }
  if (!provider_) {
    GLOG_E("Device provider is null, cannot send USB command");
    return;
  }
  const std::uint16_t n = provider_->packet_size();
  std::vector<std::uint8_t> buffer(n, 0);
  if (!builder_) {
    GLOG_E("Protocol builder is null, cannot build USB command");
    return;
  }
  std::uint16_t out_length = 0;
  const auto id = static_cast<std::uint16_t>(msg_id);
  if (builder_->Build(id, send->data.get(), send->length, buffer.data(), &out_length, n) != 0) {
    GLOG_E("Failed to build USB protocol packet for msgId: 0x%04X", id);
    return;
  }
  const int r = provider_->write(buffer.data(), out_length);
  if (r < 0) {
    GLOG_E("Failed to send USB command - MsgID: 0x%04X, error code: %d", id, r);
  } else {
    GLOG_I("USB command sent successfully - MsgID: 0x%04X, PayloadLen: %u, PacketLen: %u", id,
           static_cast<unsigned>(send->length), static_cast<unsigned>(out_length));
  }
}

void UsbProtocolController::HandleMcuResponse(std::uint16_t msg_id, const std::uint8_t* payload,
                                              std::uint16_t length) {
  if (IsV2()) {
    const unsigned message_class = msg_id >> 12;
    const unsigned function_id = msg_id & 0x0FFF;
    switch (message_class) {
      case 2:
      case 5: taskManager_->postAck(msg_id, payload, length, true, true); break;
      case 10: taskManager_->postAck(msg_id, payload, length, true, false); break;
      case 6:
      case 7:
        if ((function_id & 0xFFE) == 0x308) {
          HandleImuResponseV2(msg_id, payload, length);
        } else {
          HandleStateReportV2(msg_id, payload, length);
        }
        break;
      default: break;
    }
    return;
  }
  if (msg_id >= 0x0300 && msg_id <= 0x03FF) {
    GLOG_I("UsbProtocolController: Processing V1 event message - MsgID: 0x%04X", msg_id);
    HandleEventV1(msg_id, payload, length);
    return;
  }
  GLOG_I("UsbProtocolController: Processing V1 regular response - MsgID: 0x%04X", msg_id);
  taskManager_->postAck(msg_id, payload, length, false, true);
  GLOG_I("UsbProtocolController: V1 response processed and ACK posted for msgId: 0x%04X", msg_id);
}

bool UsbProtocolController::HandleEventV1(std::uint16_t msg_id, const std::uint8_t* payload, std::uint16_t length) {
  const glasses_state_callback callback = stateCallback_;
  if (!callback) {
    GLOG_E("m_StateCallback is not initialized");
    return false;
  }
  if (!payload || length == 0) {
    GLOG_E("Invalid payload (nullptr or length = 0)");
    return false;
  }
  const int value = payload[0];
  switch (msg_id) {
    case 0x0301:
      GLOG_I("Report brightness level: %d", value);
      callback(kStateBrightness, value);
      return true;
    case 0x0302:
      GLOG_I("Report display mode: %d", value);
      callback(kStateDisplayMode, value);
      return true;
    case 0x0304:
      GLOG_I("Report volume level: %d", value);
      callback(kStateVolume, value);
      return true;
    case 0x030D: {
      int mapped = 0;
      switch (value) {
        case 1: mapped = 0x31; break;
        case 2: mapped = 0x33; break;
        case 3: mapped = 0x34; break;
        case 4: mapped = 0x32; break;
        default: break;
      }
      callback(kStateDisplayMode, mapped);
      return true;
    }
    default:
      GLOG_E("Report message not supported");
      return false;
  }
}

bool UsbProtocolController::HandleStateReportV2(std::uint16_t msg_id, const std::uint8_t* payload,
                                                std::uint16_t length) {
  const glasses_state_callback callback = stateCallback_;
  if (!callback) {
    GLOG_E("m_StateCallback is not initialized");
    return false;
  }
  if (!payload || length == 0) {
    GLOG_E("Invalid payload (nullptr or length = 0)");
    return false;
  }
  const int value = payload[0];
  switch (msg_id) {
    case 0x7122:
      GLOG_I("Report brightness level: %d", value);
      callback(kStateBrightness, value);
      return true;
    case 0x7124:
      if (length < 2) {
        GLOG_E("DisplayMode V2 payload too short (len: %u, need \xE2\x89\xA5" "2)", static_cast<unsigned>(length));
        return false;
      }
      GLOG_I("Report display mode: %d, native dof: %d", value, payload[1]);
      callback(kStateDisplayMode, value);
      callback(kStateNativeDof, payload[1]);
      return true;
    case 0x7201:
      GLOG_I("Report volume level: %d", value);
      callback(kStateVolume, value);
      return true;
    case 0x7330:
      GLOG_I("Report film mode: %d", value);
      callback(kStateFilmMode, value);
      return true;
    default:
      GLOG_E("Report message not supported");
      return false;
  }
}

void UsbProtocolController::ProcessImuData(const std::uint8_t* packet, std::uint16_t length) {
  if (!packet || length == 0) {
    GLOG_E("UsbProtocolController: Invalid IMU data");
    return;
  }
  if (!imuParser_) {
    GLOG_E("UsbProtocolController: IMU protocol parser is not initialized");
    return;
  }
  // The parser reads one whole packet; a short report is padded with zeros.
  std::vector<std::uint8_t> whole(std::max<std::size_t>(GetPacketSize(), length), 0);
  std::memcpy(whole.data(), packet, length);
  if (!imuParser_->Parse(whole.data())) GLOG_E("UsbProtocolController: Failed to process IMU response");
}

void UsbProtocolController::HandleImuResponseV1(std::uint16_t msg_id, const std::uint8_t* payload,
                                                std::uint16_t length, std::uint32_t stamp_fine,
                                                std::uint32_t stamp_coarse) {
  if (!imuDataParser_) {
    GLOG_E("UsbProtocolController: IMU data parser (V1) is not initialized");
    return;
  }
  std::uint8_t buffer[64] = {};
  const std::uint16_t n = std::min<std::uint16_t>(length, 64);
  if (payload && n) std::memcpy(buffer, payload, n);
  const auto record = imuDataParser_->Parse(msg_id, buffer, n);
  if (!record || !record->valid) return;
  const std::int64_t coarse_us = static_cast<std::int64_t>(stamp_coarse) * 1000000;
  const std::int64_t fine = stamp_fine;
  switch (msg_id) {
    case 0x0309: {
      const auto* r = dynamic_cast<const ImuData0x0309*>(record.get());
      const glasses_imu_raw_callback callback = imuRawCallback_;
      if (!r || !callback) return;
      float block[10];
      std::copy(r->values.begin(), r->values.end(), block);
      block[9] = r->aux;
      callback(block, static_cast<std::uint64_t>(coarse_us + (fine - r->delays[0]) * 1000),
               static_cast<std::uint64_t>(coarse_us + (fine - r->delays[2]) * 1000),
               static_cast<std::uint64_t>(coarse_us));
      return;
    }
    case 0x0308: {
      const auto* r = dynamic_cast<const ImuData0x0308*>(record.get());
      const glasses_imu_pose_callback callback = imuPoseCallback_;
      if (!r || !callback) return;
      float block[7];
      std::copy(r->euler.begin(), r->euler.end(), block);
      std::copy(r->quaternion.begin(), r->quaternion.end(), block + 3);
      callback(block, static_cast<std::uint64_t>(coarse_us));
      return;
    }
    case 0x0307: {
      const auto* r = dynamic_cast<const ImuData0x0307*>(record.get());
      const glasses_imu_raw_callback callback = imuRawCallback_;
      if (!r || !callback) return;
      float block[10] = {r->values[0], r->values[1], r->values[2], r->values[3], r->values[4],
                         r->values[5], 0.0f,         0.0f,         0.0f,         r->values[6]};
      // The sample carries two times; the third is the coarse stamp, as for 0x0309.
      callback(block, static_cast<std::uint64_t>(coarse_us), r->counter * 1000, static_cast<std::uint64_t>(coarse_us));
      return;
    }
    default: return;
  }
}

void UsbProtocolController::HandleImuResponseV2(std::uint16_t msg_id, const std::uint8_t* payload,
                                                std::uint16_t length) {
  if (!imuDataParser_) {
    GLOG_E("UsbProtocolController: IMU data parser (V2) is not initialized");
    return;
  }
  const auto record = imuDataParser_->Parse(msg_id, payload, std::min<std::uint16_t>(length, 64));
  if (!record || !record->valid) return;
  if ((msg_id & 0x0FFF) != 0x309) {
    GLOG_E("UsbProtocolController: Unsupported V2 IMU function ID: 0x%03X", msg_id & 0x0FFF);
    return;
  }
  const auto* r = dynamic_cast<const ImuData0x0309V2*>(record.get());
  if (!r) {
    GLOG_E("UsbProtocolController: Failed to cast to ImuData0x0309V2");
    return;
  }
  const glasses_imu_raw_callback callback = imuRawCallback_;
  if (!callback) return;
  float block[13] = {};
  std::copy(r->values.begin(), r->values.end(), block);
  block[9] = r->aux;
  // Only two times come with a V2 sample; the third repeats the second.
  callback(block, static_cast<std::uint64_t>(r->time1), static_cast<std::uint64_t>(r->time2),
           static_cast<std::uint64_t>(r->time2));
}

void UsbProtocolController::SetStateCallback(glasses_state_callback callback) {
  stateCallback_ = callback;
  if (callback) {
    GLOG_I("UsbProtocolController: State callback set");
  } else {
    GLOG_I("UsbProtocolController: State callback cleared");
  }
}

void UsbProtocolController::SetImuRawCallback(glasses_imu_raw_callback callback) {
  imuRawCallback_ = callback;
  GLOG_I("UsbProtocolController: Imu raw callback set");
}

void UsbProtocolController::SetImuPoseCallback(glasses_imu_pose_callback callback) {
  imuPoseCallback_ = callback;
  GLOG_I("UsbProtocolController: Imu pose callback set");
}

}  // namespace zembra::xr

namespace zembra::xr {

const std::uint8_t* UsbProtocolController::ReadCalibrationData(int* length) {
  if (!length) {
    GLOG_E("UsbProtocolController: data_length parameter is null");
    return nullptr;
  }
  *length = 0;
  if (!running_) {
    GLOG_E("UsbProtocolController: Cannot read calibration data - protocol not started");
    return nullptr;
  }
  if (!provider_) {
    GLOG_E("UsbProtocolController: Cannot read calibration data - device provider is null");
    return nullptr;
  }
  calibrationMode_ = true;
  GLOG_I("UsbProtocolController: Calibration mode %s", "enabled");
  GLOG_I("UsbProtocolController: Starting calibration data reading");
  const std::uint8_t* result = nullptr;
  try {
    std::unique_ptr<UsbCalibrationReader> reader;
    if (IsV2()) {
      reader = std::make_unique<UsbCalibrationReaderV2>(this);
    } else {
      reader = std::make_unique<UsbCalibrationReaderV1>(this);
    }
    const std::uint8_t* data = reader->Read();
    const std::uint32_t size = data ? reader->GetSize() : 0;
    if (!data) {
      GLOG_E("UsbProtocolController: Calibration data reading failed");
    } else if (size == 0) {
      GLOG_E("UsbProtocolController: No calibration data available");
    } else if (size > kMaxCalibrationBytes) {
      GLOG_E("UsbProtocolController: Calibration data size (%u bytes) exceeds maximum buffer size (%zu bytes)", size,
             static_cast<std::size_t>(kMaxCalibrationBytes));
    } else {
      CalibrationBuffer& buffer = calibration_buffer();
      std::lock_guard lock(buffer.mutex);
      std::memset(buffer.bytes, 0, sizeof buffer.bytes);
      std::memcpy(buffer.bytes, data, size);
      *length = static_cast<int>(size);
      result = buffer.bytes;
      GLOG_I("UsbProtocolController: Calibration data reading completed successfully");
    }
  } catch (const std::exception& e) {
    GLOG_E("UsbProtocolController: Exception during calibration reading: %s", e.what());
    result = nullptr;
    *length = 0;
  }
  calibrationMode_ = false;
  GLOG_I("UsbProtocolController: Calibration mode %s", "disabled");
  return result;
}

}  // namespace zembra::xr
