/* Zembra glasses SDK: the exported C interface of libglasses.so.
 *
 * A host creates a handle for a USB product id, registers its callbacks,
 * initialises and starts it, opens the IMU stream and then sends settings
 * commands. Every function catches all failures inside the library and
 * answers with a status: 0 success (getters return the value), -1 bad handle
 * or argument, -2 no controller, -3 no acknowledgement / no answer, -4 not
 * for this device, -6 malformed answer, -7 device reported failure,
 * -8 calibration manager, -9 serial fetch, -99 internal exception.
 * Output parameters are written only on success.
 *
 * Thread: callbacks run on library threads (USB monitor, IMU reader, VIO).
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#define GLASSES_API __declspec(dllexport)
#else
#define GLASSES_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* State change reported by the glasses: kind 0 brightness, 1 volume,
 * 2 display mode, 3 film mode, 4 native DOF. */
typedef void (*glasses_state_callback)(int kind, int value);
/* One raw IMU sample: accelerometer[3], gyroscope[3], magnetometer[3], aux,
 * then zeros; times in microsecond-scale device units. */
typedef void (*glasses_imu_raw_callback)(const float* block, uint64_t time0, uint64_t time1,
                                         uint64_t time2);
/* One device-fused pose: euler[3], quaternion[4]. */
typedef void (*glasses_imu_pose_callback)(const float* block, uint64_t time);
typedef void (*glasses_log_hook)(int level, const char* tag, const char* message);

/* Position x, y, z then orientation w, x, y, z. */
typedef struct glasses_pose {
  float position[3];
  float orientation[4];
} glasses_pose;

GLASSES_API const char* GetVersionString(void);

GLASSES_API void* xr_device_provider_create(int product_id);
GLASSES_API int xr_device_provider_initialize(void* handle, const char* config_text,
                                              const char* cache_dir);
GLASSES_API int xr_device_provider_start(void* handle);
GLASSES_API int xr_device_provider_stop(void* handle);
GLASSES_API int xr_device_provider_shutdown(void* handle);
GLASSES_API void xr_device_provider_destroy(void* handle);
GLASSES_API int xr_device_provider_get_device_type(void* handle);
GLASSES_API int xr_device_provider_get_thread_id(void* handle, int* out);

GLASSES_API int xr_device_provider_is_product_id_valid(int product_id);
GLASSES_API int xr_device_provider_is_product_support_native_dof(int product_id);
GLASSES_API int xr_device_provider_get_market_name(int product_id, char* buffer, int* length);

GLASSES_API int xr_device_provider_set_log_level(int level);
GLASSES_API int xr_device_provider_get_log_level(void);
GLASSES_API int xr_device_provider_set_log_hook(glasses_log_hook hook);

GLASSES_API int xr_device_provider_register_state_callback(void* handle,
                                                           glasses_state_callback callback);
GLASSES_API int xr_device_provider_register_imu_raw_callback(void* handle,
                                                             glasses_imu_raw_callback callback);
GLASSES_API int xr_device_provider_register_imu_pose_callback(void* handle,
                                                              glasses_imu_pose_callback callback);
/* The four pointers are handed unchanged to the VIO library at start (see
 * vessa_vio.h for their signatures); any may be null. */
GLASSES_API int xr_device_provider_register_callbacks_vessa(void* handle, void* first,
                                                            void* second, void* third,
                                                            void* fourth);
GLASSES_API int xr_device_provider_set_dof_type_vessa(void* handle, int six_dof);

GLASSES_API int xr_device_provider_open_imu(void* handle, bool mode, uint8_t frequency);
GLASSES_API int xr_device_provider_close_imu(void* handle, bool mode);

GLASSES_API int xr_device_provider_reset_pose_vessa(void* handle);
GLASSES_API int xr_device_provider_reset_origin_vessa(void* handle, const void* pose);
GLASSES_API int xr_device_provider_get_gl_pose_vessa(void* handle, glasses_pose* out,
                                                     double time_offset_s, int* status);

GLASSES_API int xr_device_provider_get_brightness_level(void* handle);
GLASSES_API int xr_device_provider_set_brightness_level(void* handle, int level);
GLASSES_API int xr_device_provider_get_volume_level(void* handle);
GLASSES_API int xr_device_provider_set_volume_level(void* handle, int level);
GLASSES_API int xr_device_provider_get_film_mode(void* handle, float* out);
GLASSES_API int xr_device_provider_set_film_mode(void* handle, float film);
GLASSES_API int xr_device_provider_get_duty_cycle(void* handle);
GLASSES_API int xr_device_provider_set_duty_cycle(void* handle, int duty);
GLASSES_API int xr_device_provider_get_display_mode(void* handle);
GLASSES_API int xr_device_provider_set_display_mode(void* handle, int mode);
GLASSES_API int xr_device_provider_switch_dimension(void* handle, int to_3d);
GLASSES_API int xr_device_provider_get_glasses_version(void* handle, char* buffer, int* length);
GLASSES_API int xr_device_provider_get_sn_hash(void* handle, uint8_t out[32]);

GLASSES_API int xr_device_provider_native_get_mode(void* handle);
GLASSES_API int xr_device_provider_native_set_mode(void* handle, int mode);
GLASSES_API int xr_device_provider_native_get_dof(void* handle);
GLASSES_API int xr_device_provider_native_set_dof(void* handle, int dof);
GLASSES_API int xr_device_provider_native_recenter_dof(void* handle);
GLASSES_API int xr_device_provider_native_get_display_mode(void* handle);
GLASSES_API int xr_device_provider_native_set_display_mode(void* handle, int mode);
GLASSES_API int xr_device_provider_native_switch_dimension(void* handle, int to_3d);
GLASSES_API int xr_device_provider_native_get_side_mode(void* handle);
GLASSES_API int xr_device_provider_native_set_side_mode(void* handle, int side_mode);
GLASSES_API int xr_device_provider_native_get_display_distance(void* handle);
GLASSES_API int xr_device_provider_native_set_display_distance(void* handle, int distance);
GLASSES_API int xr_device_provider_native_get_display_size(void* handle);
GLASSES_API int xr_device_provider_native_set_display_size(void* handle, int size);

/* Glasses camera. One compressed frame, valid only during the callback:
 * Motion JPEG (format 0), 1920x1080, timestamp in nanoseconds, index counting
 * from 0 at each start. Thread: the callback runs on the camera's worker
 * thread, one frame at a time. */
typedef struct glasses_camera_frame {
  const uint8_t* data;
  uint32_t size;
  uint32_t width;
  uint32_t height;
  uint32_t format;
  int64_t timestamp;
  uint32_t index;
} glasses_camera_frame;
typedef void (*glasses_camera_frame_callback)(const glasses_camera_frame* frame, void* user);

/* Camera ids of a glasses product id (0 when it has no camera). */
GLASSES_API int xr_camera_provider_get_camera_vid(int product_id);
GLASSES_API int xr_camera_provider_get_camera_pid(int product_id);
GLASSES_API bool xr_camera_provider_is_valid_camera(int vid, int pid);
/* Null for an invalid id pair. */
GLASSES_API void* xr_camera_provider_create(int vid, int pid);
/* 0 streaming; -1 null provider or callback; -2 no such camera; -3 the
 * stream did not start; -4 no 1920x1080@30 MJPEG mode; -10 already streaming. */
GLASSES_API int xr_camera_provider_start(void* provider, glasses_camera_frame_callback callback, void* user);
/* 0, or -10 when not streaming; no callback runs after it returned. */
GLASSES_API int xr_camera_provider_stop(void* provider);
GLASSES_API void xr_camera_provider_destroy(void* provider);
GLASSES_API bool xr_camera_provider_is_streaming(void* provider);

/* Statistics report. The credentials come from the host; the service's host
 * and the trusted CA bundle from the environment: GLASSES_STAT_HOST
 * ("host" or "host:port", no report without it) and GLASSES_STAT_CA_BUNDLE
 * (PEM file, default the system bundle). */
GLASSES_API int xr_stat_reporter_init(void* handle, const char* access_key, const char* secret_key,
                                      const char* app_name);
/* 0 for a 2xx answer; -1 null handle; -10 not initialised; -5 no serial
 * number readable; -99 otherwise. *bind_status: the HTTP status, 0 without one. */
GLASSES_API int xr_stat_reporter_glasses_bind(void* handle, int* bind_status);

#ifdef __cplusplus
}
#endif
