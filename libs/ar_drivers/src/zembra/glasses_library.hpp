#pragma once
// The glasses SDK library loaded at run time: every export of its C
// interface bound by name, with the loader's reason kept for the ones the
// library does not have.
//
// The signatures come from the library's own header, so the bindings are
// those of the library this project builds; nothing here links it.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

#include "ar_drivers/glasses_driver.hpp"
#include "glasses/glasses.h"

namespace kx::ar_drivers::zembra {

// The 62 exports, in the order of the library's header.
#define KX_GLASSES_LIBRARY_EXPORTS(X)                                                                          \
  X(GetVersionString)                                                                                          \
  X(xr_device_provider_create)                                                                                 \
  X(xr_device_provider_initialize)                                                                             \
  X(xr_device_provider_start)                                                                                  \
  X(xr_device_provider_stop)                                                                                   \
  X(xr_device_provider_shutdown)                                                                               \
  X(xr_device_provider_destroy)                                                                                \
  X(xr_device_provider_get_device_type)                                                                        \
  X(xr_device_provider_get_thread_id)                                                                          \
  X(xr_device_provider_is_product_id_valid)                                                                    \
  X(xr_device_provider_is_product_support_native_dof)                                                          \
  X(xr_device_provider_get_market_name)                                                                        \
  X(xr_device_provider_set_log_level)                                                                          \
  X(xr_device_provider_get_log_level)                                                                          \
  X(xr_device_provider_set_log_hook)                                                                           \
  X(xr_device_provider_register_state_callback)                                                                \
  X(xr_device_provider_register_imu_raw_callback)                                                              \
  X(xr_device_provider_register_imu_pose_callback)                                                             \
  X(xr_device_provider_register_callbacks_vessa)                                                               \
  X(xr_device_provider_set_dof_type_vessa)                                                                     \
  X(xr_device_provider_open_imu)                                                                               \
  X(xr_device_provider_close_imu)                                                                              \
  X(xr_device_provider_reset_pose_vessa)                                                                       \
  X(xr_device_provider_reset_origin_vessa)                                                                     \
  X(xr_device_provider_get_gl_pose_vessa)                                                                      \
  X(xr_device_provider_get_brightness_level)                                                                   \
  X(xr_device_provider_set_brightness_level)                                                                   \
  X(xr_device_provider_get_volume_level)                                                                       \
  X(xr_device_provider_set_volume_level)                                                                       \
  X(xr_device_provider_get_film_mode)                                                                          \
  X(xr_device_provider_set_film_mode)                                                                          \
  X(xr_device_provider_get_duty_cycle)                                                                         \
  X(xr_device_provider_set_duty_cycle)                                                                         \
  X(xr_device_provider_get_display_mode)                                                                       \
  X(xr_device_provider_set_display_mode)                                                                       \
  X(xr_device_provider_switch_dimension)                                                                       \
  X(xr_device_provider_get_glasses_version)                                                                    \
  X(xr_device_provider_get_sn_hash)                                                                            \
  X(xr_device_provider_native_get_mode)                                                                        \
  X(xr_device_provider_native_set_mode)                                                                        \
  X(xr_device_provider_native_get_dof)                                                                         \
  X(xr_device_provider_native_set_dof)                                                                         \
  X(xr_device_provider_native_recenter_dof)                                                                    \
  X(xr_device_provider_native_get_display_mode)                                                                \
  X(xr_device_provider_native_set_display_mode)                                                                \
  X(xr_device_provider_native_switch_dimension)                                                                \
  X(xr_device_provider_native_get_side_mode)                                                                   \
  X(xr_device_provider_native_set_side_mode)                                                                   \
  X(xr_device_provider_native_get_display_distance)                                                            \
  X(xr_device_provider_native_set_display_distance)                                                            \
  X(xr_device_provider_native_get_display_size)                                                                \
  X(xr_device_provider_native_set_display_size)                                                                \
  X(xr_camera_provider_get_camera_vid)                                                                         \
  X(xr_camera_provider_get_camera_pid)                                                                         \
  X(xr_camera_provider_is_valid_camera)                                                                        \
  X(xr_camera_provider_create)                                                                                 \
  X(xr_camera_provider_start)                                                                                  \
  X(xr_camera_provider_stop)                                                                                   \
  X(xr_camera_provider_destroy)                                                                                \
  X(xr_camera_provider_is_streaming)                                                                           \
  X(xr_stat_reporter_init)                                                                                     \
  X(xr_stat_reporter_glasses_bind)

inline constexpr std::size_t kGlassesLibraryExportCount = 62;

/// One export: its entry point, or the loader's reason why there is none.
template <class F>
struct LibraryExport {
  F fn = nullptr;
  std::string missing_reason;
};

/// The failure of an operation that needs an export the library lacks:
/// `OtherString` "Expected function, got error. <loader's reason>".
GlassesError missing_export_error(const std::string& reason);

/// The loaded library with its binding table. Destroying it unloads the
/// library, so it must outlive every call into the library and every
/// library thread that runs our code.
///
/// Thread: the table is immutable after `bind`; calls go from any thread.
class GlassesLibrary {
 public:
  /// Loads the library at `path` (a path with a folder part, never a bare
  /// name). Errors: the loader's text.
  static tl::expected<void*, std::string> load(const std::string& path);
  /// Looks every export up by name; it always succeeds.
  static std::shared_ptr<GlassesLibrary> bind(void* loaded);

  GlassesLibrary(const GlassesLibrary&) = delete;
  GlassesLibrary& operator=(const GlassesLibrary&) = delete;
  ~GlassesLibrary();

#define KX_GLASSES_MEMBER(name) LibraryExport<decltype(&::name)> name;
  KX_GLASSES_LIBRARY_EXPORTS(KX_GLASSES_MEMBER)
#undef KX_GLASSES_MEMBER

  /// Number of exports found.
  std::size_t bound_count() const;

 private:
  explicit GlassesLibrary(void* loaded) : loaded_(loaded) {}
  void* loaded_;
};

/// Calls an export, or fails with `missing_export_error` when it is absent.
template <class F, class... Args>
auto call_export(const LibraryExport<F>& e, Args&&... args)
    -> GlassesResult<std::invoke_result_t<F, Args...>> {
  if (!e.fn) return tl::unexpected(missing_export_error(e.missing_reason));
  if constexpr (std::is_void_v<std::invoke_result_t<F, Args...>>) {
    e.fn(std::forward<Args>(args)...);
    return {};
  } else {
    return e.fn(std::forward<Args>(args)...);
  }
}

}  // namespace kx::ar_drivers::zembra
