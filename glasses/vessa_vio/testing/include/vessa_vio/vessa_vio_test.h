/* Scripting hooks of the vessa_vio stand-in. Only its test copy,
 * libvessa_vio_scripted.so, has them; the shipped libvessa_vio.so does not. */
#pragma once

#include "vessa_vio/vessa_vio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Back to an absent device with no recorded calls. */
VESSA_VIO_API void vessa_vio_test_reset(void);
/* From now on the device answers: pose calls succeed with this column-major
 * matrix and tracking state; thread ids are (a, b). */
VESSA_VIO_API void vessa_vio_test_script_pose(const float matrix[16], int state, int thread_a, int thread_b);
/* Copies the last configuration text given to init; returns its length or -1. */
VESSA_VIO_API int vessa_vio_test_config(char* buffer, int capacity);
/* Number of calls of one function, by its name without the prefix ("init", "start", ...). */
VESSA_VIO_API int vessa_vio_test_calls(const char* name);
/* Time argument of the last get_gl_pose call. */
VESSA_VIO_API double vessa_vio_test_last_pose_time(void);
/* Calls the IMU callback given to start (if any) with one sample. */
VESSA_VIO_API void vessa_vio_test_emit_imu(const float imu6[6], double timestamp_s);

#ifdef __cplusplus
}
#endif
