// The shipped library's camera on this machine's real V4L2 devices: without
// the glasses camera (as in CI) a start reports that no camera was found.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include "glasses/glasses.h"

namespace {

void ignore_frame(const glasses_camera_frame*, void*) {}

TEST(ShippedCamera, MissingCameraIsReportedNotFatal) {
  void* library = dlopen(GLASSES_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto create = reinterpret_cast<decltype(&xr_camera_provider_create)>(dlsym(library, "xr_camera_provider_create"));
  const auto start = reinterpret_cast<decltype(&xr_camera_provider_start)>(dlsym(library, "xr_camera_provider_start"));
  const auto stop = reinterpret_cast<decltype(&xr_camera_provider_stop)>(dlsym(library, "xr_camera_provider_stop"));
  const auto destroy = reinterpret_cast<decltype(&xr_camera_provider_destroy)>(dlsym(library, "xr_camera_provider_destroy"));
  const auto set_level = reinterpret_cast<decltype(&xr_device_provider_set_log_level)>(
      dlsym(library, "xr_device_provider_set_log_level"));
  ASSERT_TRUE(create && start && stop && destroy && set_level);
  set_level(0);
  for (const int pid : {0x636B, 0x6368}) {
    void* camera = create(0x0C45, pid);
    ASSERT_NE(camera, nullptr);
    const int result = start(camera, ignore_frame, nullptr);
    if (result == 0) {
      EXPECT_EQ(stop(camera), 0);  // a glasses camera is attached to this machine
    } else {
      EXPECT_EQ(result, -2);
      EXPECT_EQ(stop(camera), -10);
    }
    destroy(camera);
  }
  dlclose(library);
}

}  // namespace
