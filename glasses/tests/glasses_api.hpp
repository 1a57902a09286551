// The exported C interface of libglasses.so, bound by name after dlopen,
// exactly as a host program uses it.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "glasses/glasses.h"

#define GLASSES_EXPORTS(X)                                                                                   \
  X(GetVersionString) X(xr_device_provider_create) X(xr_device_provider_initialize)                         \
  X(xr_device_provider_start) X(xr_device_provider_stop) X(xr_device_provider_shutdown)                     \
  X(xr_device_provider_destroy) X(xr_device_provider_get_device_type) X(xr_device_provider_get_thread_id)    \
  X(xr_device_provider_is_product_id_valid) X(xr_device_provider_is_product_support_native_dof)             \
  X(xr_device_provider_get_market_name) X(xr_device_provider_set_log_level)                                 \
  X(xr_device_provider_get_log_level) X(xr_device_provider_set_log_hook)                                    \
  X(xr_device_provider_register_state_callback) X(xr_device_provider_register_imu_raw_callback)             \
  X(xr_device_provider_register_imu_pose_callback) X(xr_device_provider_register_callbacks_vessa)           \
  X(xr_device_provider_set_dof_type_vessa) X(xr_device_provider_open_imu) X(xr_device_provider_close_imu)    \
  X(xr_device_provider_reset_pose_vessa) X(xr_device_provider_reset_origin_vessa)                           \
  X(xr_device_provider_get_gl_pose_vessa) X(xr_device_provider_get_brightness_level)                        \
  X(xr_device_provider_set_brightness_level) X(xr_device_provider_get_volume_level)                         \
  X(xr_device_provider_set_volume_level) X(xr_device_provider_get_film_mode)                                \
  X(xr_device_provider_set_film_mode) X(xr_device_provider_get_duty_cycle)                                  \
  X(xr_device_provider_set_duty_cycle) X(xr_device_provider_get_display_mode)                               \
  X(xr_device_provider_set_display_mode) X(xr_device_provider_switch_dimension)                             \
  X(xr_device_provider_get_glasses_version) X(xr_device_provider_get_sn_hash)                               \
  X(xr_device_provider_native_get_mode) X(xr_device_provider_native_set_mode)                               \
  X(xr_device_provider_native_get_dof) X(xr_device_provider_native_set_dof)                                 \
  X(xr_device_provider_native_recenter_dof) X(xr_device_provider_native_get_display_mode)                   \
  X(xr_device_provider_native_set_display_mode) X(xr_device_provider_native_switch_dimension)               \
  X(xr_device_provider_native_get_side_mode) X(xr_device_provider_native_set_side_mode)                     \
  X(xr_device_provider_native_get_display_distance) X(xr_device_provider_native_set_display_distance)       \
  X(xr_device_provider_native_get_display_size) X(xr_device_provider_native_set_display_size)

namespace glasses_test {

struct GlassesApi {
#define GLASSES_MEMBER(name) decltype(&::name) name = nullptr;
  GLASSES_EXPORTS(GLASSES_MEMBER)
#undef GLASSES_MEMBER
  void* library = nullptr;

  explicit GlassesApi(const char* path) {
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
#define GLASSES_BIND(name)                                                               \
  name = reinterpret_cast<decltype(name)>(dlsym(library, #name));                        \
  if (!name) throw std::runtime_error("missing export " #name);
    GLASSES_EXPORTS(GLASSES_BIND)
#undef GLASSES_BIND
  }
  GlassesApi(const GlassesApi&) = delete;
  GlassesApi& operator=(const GlassesApi&) = delete;
};

}  // namespace glasses_test
