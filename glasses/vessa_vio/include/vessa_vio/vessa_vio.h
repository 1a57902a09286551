/* The Vessa visual-inertial odometry library as the glasses SDK calls it.
 * This build carries a stand-in that behaves as an absent device; its test
 * copy (vessa_vio_scripted) lets tests script poses through vessa_vio_test.h. */
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define VESSA_VIO_API __declspec(dllexport)
#else
#define VESSA_VIO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The four callbacks handed to vessa_t6254_zembra_start, in order. They run
 * on the VIO library's threads. */
typedef void (*vessa_pose_callback)(const float* pose7, double timestamp_s);
typedef void (*vessa_status_callback)(int status);
/* Accelerometer x, y, z then gyroscope x, y, z. */
typedef void (*vessa_imu_callback)(const float* imu6, double timestamp_s);
typedef void (*vessa_camera_callback)(const uint8_t* left, const uint8_t* right, double timestamp_s, int width,
                                      int height);

/* The pose record of vessa_t6254_zembra_get_gl_pose: a 4x4 column-major
 * matrix in floats 0..15, the tracking state (as a float) in float 30. */
#define VESSA_GL_POSE_BYTES 128
#define VESSA_GL_POSE_STATE_INDEX 30

VESSA_VIO_API void vessa_t6254_zembra_init(const char* config, uint8_t* status, int a, int b, int c);
VESSA_VIO_API void* vessa_t6254_zembra_get_config(void);
VESSA_VIO_API void vessa_t6254_zembra_start(void* pose_cb, void* status_cb, void* imu_cb, void* camera_cb,
                                            uint64_t reserved0, uint64_t reserved1);
VESSA_VIO_API void vessa_t6254_zembra_resume(void);
VESSA_VIO_API void vessa_t6254_zembra_pause(void);
VESSA_VIO_API void vessa_t6254_zembra_stop(void);
VESSA_VIO_API void vessa_t6254_zembra_release(void);
VESSA_VIO_API int vessa_t6254_zembra_send_custom_data(const uint8_t* data, int length);
VESSA_VIO_API const uint8_t* vessa_t6254_zembra_read_custom_data(int length);
VESSA_VIO_API int vessa_t6254_zembra_reset_pose(void);
VESSA_VIO_API int vessa_t6254_zembra_reset_origin(const void* pose);
VESSA_VIO_API int vessa_t6254_zembra_get_gl_pose(void* pose_record, double time_s);
VESSA_VIO_API int vessa_t6254_zembra_get_imu_pose(float* pose7, double time_s);
VESSA_VIO_API int vessa_t6254_zembra_get_thread_id(int* out);

#ifdef __cplusplus
}
#endif
