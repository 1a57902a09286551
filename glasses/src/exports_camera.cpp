// Exported camera-provider functions.
#include <memory>

#include "camera/camera_provider.hpp"
#include "glasses/glasses.h"
#include "log.hpp"

using namespace zembra::camera;

namespace {

IXRCameraProvider* as_camera(void* provider) { return static_cast<IXRCameraProvider*>(provider); }

}  // namespace

extern "C" {

int xr_camera_provider_get_camera_vid(int product_id) try {
  const CameraIds* ids = camera_ids_for(product_id);
  return ids ? ids->vendor_id : 0;
} catch (...) {
  return 0;
}

int xr_camera_provider_get_camera_pid(int product_id) try {
  const CameraIds* ids = camera_ids_for(product_id);
  return ids ? ids->product_id : 0;
} catch (...) {
  return 0;
}

bool xr_camera_provider_is_valid_camera(int vid, int pid) { return is_valid_camera(vid, pid); }

void* xr_camera_provider_create(int vid, int pid) try {
  if (!is_valid_camera(vid, pid)) {
    GLOG_E("Invalid camera VID:PID: 0x%04X:0x%04X", static_cast<unsigned>(vid), static_cast<unsigned>(pid));
    return nullptr;
  }
  std::unique_ptr<IXRCameraProvider> provider =
      std::make_unique<XRCameraProviderImpl_linux>(default_video_devices(), vid, pid);
  return provider.release();
} catch (...) {
  return nullptr;
}

int xr_camera_provider_start(void* provider, glasses_camera_frame_callback callback, void* user) try {
  if (!provider) return kCameraBadArgument;
  return as_camera(provider)->start(callback, user);
} catch (...) {
  return -99;
}

int xr_camera_provider_stop(void* provider) try {
  if (!provider) return kCameraBadArgument;
  return as_camera(provider)->stop();
} catch (...) {
  return -99;
}

void xr_camera_provider_destroy(void* provider) try {
  delete as_camera(provider);
} catch (...) {
}

bool xr_camera_provider_is_streaming(void* provider) try {
  return provider && as_camera(provider)->is_streaming();
} catch (...) {
  return false;
}

}  // extern "C"
