/* Control side of the fake glasses SDK library used by the Zembra SDK back
 * end's tests. The library exports the glasses SDK's C interface; these
 * functions script it and read back what the driver did. Tests reach them
 * with dlsym on the same library the driver loaded. */
#pragma once

#include <stdint.h>

#define FAKE_SDK_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets every call, result, callback and script. */
FAKE_SDK_API void fake_sdk_reset(void);
/* The result an export answers with from now on (by its name). */
FAKE_SDK_API void fake_sdk_set_result(const char* name, int result);
FAKE_SDK_API void fake_sdk_set_device_type(int type);
/* The calls so far, one text each: "name(arguments)". */
FAKE_SDK_API int fake_sdk_call_count(void);
FAKE_SDK_API int fake_sdk_call(int index, char* buffer, int capacity);

/* Calls the registered callback on the caller's thread; -1 when none is
 * registered. */
FAKE_SDK_API int fake_sdk_fire_imu_raw(const float* nine);
FAKE_SDK_API int fake_sdk_fire_imu_pose(const float* seven);
FAKE_SDK_API int fake_sdk_fire_vessa_imu(const float* six);
FAKE_SDK_API int fake_sdk_fire_vessa_camera(const uint8_t* left, const uint8_t* right, double timestamp, int width,
                                            int height);
/* xr_device_provider_start starts a library thread that delivers this
 * many IMU samples through the registered IMU callback; stop joins it
 * (giving up after 20 s, which fake_sdk_worker_stuck then reports). */
FAKE_SDK_API void fake_sdk_stream_on_start(int samples);
FAKE_SDK_API int fake_sdk_worker_stuck(void);
FAKE_SDK_API int fake_sdk_samples_delivered(void);

/* What xr_device_provider_get_gl_pose_vessa writes. */
FAKE_SDK_API void fake_sdk_set_pose(const float* seven, int status);
/* What xr_device_provider_get_film_mode writes. */
FAKE_SDK_API void fake_sdk_set_film(float level);

/* With hold set, xr_stat_reporter_glasses_bind waits for release. */
FAKE_SDK_API void fake_sdk_hold_bind(int hold);
FAKE_SDK_API void fake_sdk_release_bind(void);
/* 1 once a bind has entered (and is held or running). */
FAKE_SDK_API int fake_sdk_bind_entered(void);

#ifdef __cplusplus
}
#endif
