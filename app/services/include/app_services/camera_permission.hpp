#pragma once
// The platform's camera permission. Linux asks none: access to the video
// devices is a matter of file permissions, so the permission counts as
// granted.

#include <QString>

#include "app_common/result.hpp"
#include "app_common/task.hpp"

namespace kx::app {

enum class PermissionStatus { denied, granted, restricted, limited, permanentlyDenied, provisional };

QString permissionStatusText(PermissionStatus s);

class CameraPermission {
 public:
  virtual ~CameraPermission() = default;
  virtual Task<Result<PermissionStatus>> status() = 0;
  virtual Task<Result<PermissionStatus>> request() = 0;
};

class LinuxCameraPermission final : public CameraPermission {
 public:
  Task<Result<PermissionStatus>> status() override { return Task<Result<PermissionStatus>>::ready(PermissionStatus::granted); }
  Task<Result<PermissionStatus>> request() override { return Task<Result<PermissionStatus>>::ready(PermissionStatus::granted); }
};

}  // namespace kx::app
