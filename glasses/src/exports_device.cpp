// Exported lifecycle, identity, callback, IMU-stream, Vessa and logging
// functions. Each is a thin shell: check, delegate, turn the outcome into a
// status; nothing escapes (-99).
#include <cstring>
#include <memory>

#include "device_handle.hpp"
#include "glasses/glasses.h"
#include "log.hpp"
#include "product_table.hpp"
#include "vessa_device_provider.hpp"
#include "zembra_device_provider.hpp"
#include "zembra_gen2_device_provider.hpp"

using namespace zembra::xr;

namespace {

constexpr const char* kVersion = "2.3.1";

VessaDeviceProvider* vessa_of(DeviceProviderHandle* h) {
  return dynamic_cast<VessaDeviceProvider*>(h->provider.get());
}

// Vessa pose calls: -1 null handle or provider, -4 other device types.
int check_vessa(DeviceProviderHandle* h, VessaDeviceProvider** out) {
  if (!h || !h->provider) return kErrArgument;
  if (h->device_type != kDeviceTypeVessa) return kErrNotApplicable;
  *out = vessa_of(h);
  return *out ? kOk : kErrArgument;
}

int register_imu_callback(void* handle, glasses_imu_raw_callback raw, glasses_imu_pose_callback pose, bool is_raw) {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h || !h->provider) return kErrArgument;
  if (h->device_type == kDeviceTypeVessa) return kErrNotApplicable;
  if (!h->controller) return kErrArgument;
  if (is_raw) {
    h->controller->SetImuRawCallback(raw);
  } else {
    h->controller->SetImuPoseCallback(pose);
  }
  if (h->device_type == kDeviceTypeGen1) {
    auto* gen1 = dynamic_cast<ZembraDeviceProvider*>(h->provider.get());
    if (!gen1) return kErrArgument;
    UsbProtocolController* controller = h->controller.get();
    gen1->set_imu_report_handler(
        [controller](const std::uint8_t* report, std::uint16_t length) { controller->ProcessImuData(report, length); });
  }
  return kOk;
}

void log_command_failure(const char* name, int result) {
  GLOG_E("%s execute_usb_command_with_response returned %d", name, result);
}

}  // namespace

extern "C" {

const char* GetVersionString(void) { return kVersion; }

void* xr_device_provider_create(int product_id) try {
  auto handle = std::make_unique<DeviceProviderHandle>();
  const int type = device_type_for(product_id);
  switch (type) {
    case kDeviceTypeGen1: handle->provider = std::make_unique<ZembraDeviceProvider>(); break;
    case kDeviceTypeVessa: handle->provider = std::make_unique<VessaDeviceProvider>(); break;
    default: handle->provider = std::make_unique<ZembraGen2DeviceProvider>(); break;
  }
  handle->provider->set_product_id(product_id);
  handle->device_type = type;
  handle->controller = std::make_unique<UsbProtocolController>(handle->provider.get(), type);
  return handle.release();
} catch (...) {
  return nullptr;
}

int xr_device_provider_initialize(void* handle, const char* config_text, const char* cache_dir) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h || !h->provider) return kErrArgument;
  h->provider->initialize(config_text, cache_dir);
  if (h->controller) h->controller->Start();
  if (h->device_type == kDeviceTypeVessa) {
    const std::uint8_t enable = 1;
    const int r = execute_usb_command(h, 0x100B, &enable, 1);
    if (r == kOk) {
      GLOG_I("xr_device_provider_initialize: enabled status report for Vessa device");
    } else {
      GLOG_I("xr_device_provider_initialize: failed to enable status report for Vessa device, result=%d", r);
    }
  }
  if (!cache_dir || cache_dir[0] == '\0' || h->calibration_enabled != 1) return kOk;
  const int pid = h->provider->product_id();
  if (in_group(pid, ProductGroup::ArvoFamily) || in_group(pid, ProductGroup::QuillFamily)) {
    GLOG_I("xr_device_provider_initialize: calibration is not supported on this glasses");
    return kOk;
  }
  char serial[64] = {};
  int capacity = sizeof serial;
  const int r = fetch_serial_text(h, SerialKind::Board, serial, &capacity);
  if (r != kOk || serial[0] == '\0') {
    GLOG_I("xr_device_provider_initialize: failed to fetch serial number, result=%d", r);
    return kErrSerial;
  }
  GLOG_I("xr_device_provider_initialize: board serial number fetched successfully");
  h->calibration.reset();
  h->calibration = std::make_unique<CalibrationManager>();
  if (!h->calibration->initialize(serial, cache_dir, h->device_type == kDeviceTypeVessa,
                                  h->device_type != kDeviceTypeGen2, h->controller.get(), h->provider.get())) {
    GLOG_I("xr_device_provider_initialize: failed to initialize calibration manager");
    h->calibration.reset();
    return kErrCalibration;
  }
  GLOG_I("xr_device_provider_initialize: calibration manager initialized and data loaded");
  return kOk;
} catch (...) {
  return kErrException;
}

int xr_device_provider_start(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h || !h->provider) return kErrArgument;
  h->provider->start();
  return kOk;
} catch (...) {
  return kErrException;
}

int xr_device_provider_stop(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h || !h->provider) return kErrArgument;
  h->provider->stop();
  return kOk;
} catch (...) {
  return kErrException;
}

int xr_device_provider_shutdown(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h || !h->provider) return kErrArgument;
  // The monitoring thread reads the device that shutdown closes.
  if (h->controller) h->controller->Stop();
  h->provider->shutdown();
  return kOk;
} catch (...) {
  return kErrException;
}

void xr_device_provider_destroy(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h) return;
  // The IMU reader may still run (destroy does not shut down): cut its path
  // into the controller before the controller goes.
  if (auto* gen1 = dynamic_cast<ZembraDeviceProvider*>(h->provider.get())) gen1->set_imu_report_handler(nullptr);
  h->calibration.reset();
  h->controller.reset();
  h->provider.reset();
  delete h;
} catch (...) {
}

int xr_device_provider_get_device_type(void* handle) try {
  DeviceProviderHandle* h = as_handle(handle);
  return h ? h->device_type : kErrArgument;
} catch (...) {
  return kErrException;
}

int xr_device_provider_get_thread_id(void* handle, int* out) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h || !out || !h->provider) return kErrArgument;
  int ids[2] = {-1, -1};
  if (!h->provider->get_thread_ids(ids)) return kErrCommand;
  out[0] = ids[0];
  out[1] = ids[1];
  return kOk;
} catch (...) {
  return kErrException;
}

int xr_device_provider_is_product_id_valid(int product_id) try {
  return find_product(product_id) ? 1 : 0;
} catch (...) {
  return kErrException;
}

int xr_device_provider_is_product_support_native_dof(int product_id) try {
  return in_group(product_id, ProductGroup::KorrFamily) ? 1 : 0;
} catch (...) {
  return kErrException;
}

int xr_device_provider_get_market_name(int product_id, char* buffer, int* length) try {
  const ZembraProduct* product = find_product(product_id);
  if (!product) {
    GLOG_I("Product id not recognized %d", product_id);
    return kErrArgument;
  }
  if (!length) return kErrArgument;
  const int name_length = static_cast<int>(std::strlen(product->market_name));
  if (*length <= name_length) {
    GLOG_E("Buffer too small. Required: %d, Provided: %d", name_length + 1, *length);
    return kErrArgument;
  }
  if (buffer) {
    std::memcpy(buffer, product->market_name, static_cast<std::size_t>(name_length) + 1);
    *length = name_length;
  }
  return kOk;
} catch (...) {
  return kErrException;
}

int xr_device_provider_set_log_level(int level) try {
  set_log_level(level);
  return kOk;
} catch (...) {
  return kErrException;
}

int xr_device_provider_get_log_level(void) try {
  return log_level();
} catch (...) {
  return kErrException;
}

int xr_device_provider_set_log_hook(glasses_log_hook hook) try {
  set_log_hook(hook);
  return kOk;
} catch (...) {
  return kErrException;
}

int xr_device_provider_register_state_callback(void* handle, glasses_state_callback callback) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h) return kErrArgument;
  if (!h->controller) return kErrNoController;
  h->controller->SetStateCallback(callback);
  return kOk;
} catch (...) {
  return kErrException;
}

int xr_device_provider_register_imu_raw_callback(void* handle, glasses_imu_raw_callback callback) try {
  return register_imu_callback(handle, callback, nullptr, true);
} catch (...) {
  return kErrException;
}

int xr_device_provider_register_imu_pose_callback(void* handle, glasses_imu_pose_callback callback) try {
  return register_imu_callback(handle, nullptr, callback, false);
} catch (...) {
  return kErrException;
}

int xr_device_provider_register_callbacks_vessa(void* handle, void* first, void* second, void* third,
                                                void* fourth) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h || h->device_type != kDeviceTypeVessa) return kErrArgument;
  VessaDeviceProvider* vessa = vessa_of(h);
  if (!vessa) return kErrArgument;
  vessa->set_callbacks(first, second, third, fourth);
  return kOk;
} catch (...) {
  return kErrException;
}

int xr_device_provider_set_dof_type_vessa(void* handle, int six_dof) try {
  DeviceProviderHandle* h = as_handle(handle);
  VessaDeviceProvider* vessa = nullptr;
  const int r = check_vessa(h, &vessa);
  if (r != kOk) return r;
  vessa->set_six_dof(six_dof != 0);
  return kOk;
} catch (...) {
  return kErrException;
}

int xr_device_provider_open_imu(void* handle, bool mode, uint8_t frequency) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h || !h->provider) return kErrArgument;
  if (h->device_type == kDeviceTypeVessa) return kErrNotApplicable;
  if (h->device_type == kDeviceTypeGen2) {
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(mode ? 1 : 2), frequency};
    const int r = execute_usb_command(h, 0x301, payload, 2);
    if (r != kOk) log_command_failure("open_imu", r);
    return r;
  }
  int r = execute_usb_command(h, 0x18, &frequency, 1);
  if (r != kOk) return r;
  const int pid = h->provider->product_id();
  if (in_group(pid, ProductGroup::PemaFamily)) {
    const std::uint8_t on = mode ? 1 : 2;
    r = execute_usb_command(h, 0x15, &on, 1);
    if (r != kOk) log_command_failure("open_imu", r);
    return r;
  }
  const std::uint8_t on = 1;
  return execute_usb_command(h, mode ? 0x15 : 0x53, &on, 1);
} catch (...) {
  return kErrException;
}

int xr_device_provider_close_imu(void* handle, bool mode) try {
  DeviceProviderHandle* h = as_handle(handle);
  if (!h || !h->provider) return kErrArgument;
  if (h->device_type == kDeviceTypeVessa) return kErrNotApplicable;
  const int pid = h->provider->product_id();
  const std::uint8_t off = 0;
  if (in_group(pid, ProductGroup::ArvoFamily) || in_group(pid, ProductGroup::QuillFamily)) {
    (void)execute_usb_command(h, mode ? 0x15 : 0x53, &off, 1);
    return kOk;
  }
  int r = kOk;
  if (in_group(pid, ProductGroup::PemaFamily)) {
    r = execute_usb_command(h, 0x15, &off, 1);
  } else {
    const std::uint8_t payload[2] = {0, 0};
    r = execute_usb_command(h, 0x301, payload, 2);
  }
  if (r != kOk) log_command_failure("close_imu", r);
  return r;
} catch (...) {
  return kErrException;
}

int xr_device_provider_reset_pose_vessa(void* handle) try {
  VessaDeviceProvider* vessa = nullptr;
  const int r = check_vessa(as_handle(handle), &vessa);
  if (r != kOk) return r;
  return vessa->reset_pose() ? kOk : kErrCommand;
} catch (...) {
  return kErrException;
}

int xr_device_provider_reset_origin_vessa(void* handle, const void* pose) try {
  VessaDeviceProvider* vessa = nullptr;
  const int r = check_vessa(as_handle(handle), &vessa);
  if (r != kOk) return r;
  if (!pose) return kErrArgument;
  return vessa->reset_origin(pose) ? kOk : kErrCommand;
} catch (...) {
  return kErrException;
}

int xr_device_provider_get_gl_pose_vessa(void* handle, glasses_pose* out, double time_offset_s, int* status) try {
  VessaDeviceProvider* vessa = nullptr;
  const int r = check_vessa(as_handle(handle), &vessa);
  if (r != kOk) return r;
  if (!out) return kErrArgument;
  glasses_pose pose{};
  if (!vessa->get_gl_pose(&pose, time_offset_s, status)) return kErrCommand;
  *out = pose;
  return kOk;
} catch (...) {
  return kErrException;
}

}  // extern "C"
