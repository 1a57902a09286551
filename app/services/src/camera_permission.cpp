#include "app_services/camera_permission.hpp"

namespace kx::app {

QString permissionStatusText(PermissionStatus s) {
  switch (s) {
    case PermissionStatus::denied: return "PermissionStatus.denied";
    case PermissionStatus::granted: return "PermissionStatus.granted";
    case PermissionStatus::restricted: return "PermissionStatus.restricted";
    case PermissionStatus::limited: return "PermissionStatus.limited";
    case PermissionStatus::permanentlyDenied: return "PermissionStatus.permanentlyDenied";
    case PermissionStatus::provisional: return "PermissionStatus.provisional";
  }
  return {};
}

}  // namespace kx::app
