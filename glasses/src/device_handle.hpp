// The record behind the opaque handle of the exported interface, and the
// command helpers the exports share.
#pragma once

#include <cstdint>
#include <memory>

#include "calibration/calibration_manager.hpp"
#include "device_provider.hpp"
#include "usb_protocol_controller.hpp"

namespace zembra::xr {

struct DeviceProviderHandle {
  std::unique_ptr<XRDeviceProvider> provider;
  std::unique_ptr<UsbProtocolController> controller;
  std::unique_ptr<CalibrationManager> calibration;  // null until the calibration step succeeds
  int device_type = 0;
  std::uint8_t calibration_enabled = 0;
};

inline DeviceProviderHandle* as_handle(void* handle) { return static_cast<DeviceProviderHandle*>(handle); }

inline constexpr int kOk = 0;
inline constexpr int kErrArgument = -1;
inline constexpr int kErrNoController = -2;
inline constexpr int kErrCommand = -3;
inline constexpr int kErrNotApplicable = -4;
inline constexpr int kErrNoCalibration = -5;
inline constexpr int kErrBadResponse = -6;
inline constexpr int kErrDeviceFailure = -7;
inline constexpr int kErrCalibration = -8;
inline constexpr int kErrSerial = -9;
inline constexpr int kErrException = -99;

inline constexpr int kResponseBufferSize = 64;

// One acknowledged command: 0, -1, -2 or -3.
int execute_usb_command(DeviceProviderHandle* handle, std::uint16_t msg_id, const std::uint8_t* payload,
                        std::uint16_t length);
// One query; its answer bytes into a 64-byte buffer: 0, -1, -2, -3, -6, -7.
int execute_usb_command_with_response(DeviceProviderHandle* handle, std::uint16_t msg_id,
                                      const std::uint8_t* payload, std::uint16_t length,
                                      std::uint8_t* buffer, int* out_length);

enum class SerialKind { Board, Product };
// Printable text of a serial query: 0 (capacity set to its length), -1 when
// the buffer is too small (capacity set to the size needed), or the query error.
int fetch_serial_text(DeviceProviderHandle* handle, SerialKind kind, char* buffer, int* capacity);

}  // namespace zembra::xr
