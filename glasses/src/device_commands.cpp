#include <algorithm>
#include <cstring>
#include <exception>

#include "device_handle.hpp"
#include "log.hpp"
#include "product_table.hpp"

namespace zembra::xr {

int execute_usb_command(DeviceProviderHandle* handle, std::uint16_t msg_id, const std::uint8_t* payload,
                        std::uint16_t length) {
  if (!handle) return kErrArgument;
  if (!handle->controller) return kErrNoController;
  try {
    return handle->controller->ExecuteCommand(msg_id, payload, length) ? kOk : kErrCommand;
  } catch (...) {
    return kErrException;
  }
}

int execute_usb_command_with_response(DeviceProviderHandle* handle, std::uint16_t msg_id,
                                      const std::uint8_t* payload, std::uint16_t length,
                                      std::uint8_t* buffer, int* out_length) {
  if (!handle || !buffer || !out_length) return kErrArgument;
  if (!handle->controller) return kErrNoController;
  std::shared_ptr<Message> response;
  try {
    response = handle->controller->ExecuteCommandWithResponse(msg_id, payload, length);
  } catch (...) {
    *out_length = 0;
    return kErrException;
  }
  if (!response) {
    *out_length = 0;
    return kErrCommand;
  }
  auto* received = dynamic_cast<ReceivePayload*>(response->payload.get());
  if (!received) {
    *out_length = 0;
    return kErrBadResponse;
  }
  // A failed acknowledgement without any bytes is the time-out (or an empty
  // answer): the device did not answer, it did not report a failure.
  if (!received->success && received->length == 0) {
    *out_length = 0;
    return kErrCommand;
  }
  const int copied = std::min<int>(received->length, kResponseBufferSize);
  if (copied > 0) std::memcpy(buffer, received->data.get(), static_cast<std::size_t>(copied));
  *out_length = copied;
  return received->success ? kOk : kErrDeviceFailure;
}

int fetch_serial_text(DeviceProviderHandle* handle, SerialKind kind, char* buffer, int* capacity) {
  if (!handle || !buffer || !capacity || *capacity <= 0) return kErrArgument;
  if (!handle->controller) return kErrNoController;
  const bool v1 = uses_v1_commands(handle->provider ? handle->provider->product_id() : 0);
  const std::uint16_t id = kind == SerialKind::Board ? (v1 ? 0x10 : 0x3002) : (v1 ? 0x11 : 0x3005);
  std::uint8_t response[kResponseBufferSize] = {};
  int length = 0;
  const int r = execute_usb_command_with_response(handle, id, nullptr, 0, response, &length);
  if (r < 0) return r;
  if (length < 1 || length > 63) return kErrBadResponse;
  if (response[0] != 0) return kErrDeviceFailure;
  char text[kResponseBufferSize] = {};
  int n = 0;
  for (int i = 0; i < length; ++i) {
    if (response[i] >= 0x20 && response[i] <= 0x7E) text[n++] = static_cast<char>(response[i]);
  }
  if (n < *capacity) {
    std::memcpy(buffer, text, static_cast<std::size_t>(n));
    buffer[n] = '\0';
    *capacity = n;
    return kOk;
  }
  *capacity = n + 1;
  return kErrArgument;
}

}  // namespace zembra::xr
