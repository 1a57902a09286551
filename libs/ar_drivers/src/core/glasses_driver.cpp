#include "ar_drivers/glasses_driver.hpp"

#include <atomic>

#include "base/debug.hpp"

namespace kx::ar_drivers {
namespace {
std::atomic<bool> g_app_exiting{false};
}

bool app_exiting() { return g_app_exiting.load(); }
void mark_app_exiting() { g_app_exiting.store(true); }
void clear_app_exiting() { g_app_exiting.store(false); }

GlassesError GlassesError::io(int os_error, std::string message) {
  return GlassesError(Kind::IoError, std::move(message), os_error);
}
GlassesError GlassesError::hid(std::string message) { return GlassesError(Kind::HidError, std::move(message)); }
GlassesError GlassesError::other(std::string_view text) { return GlassesError(Kind::Other, std::string(text)); }
GlassesError GlassesError::other_string(std::string text) {
  return GlassesError(Kind::OtherString, std::move(text));
}

std::string_view kind_name(GlassesError::Kind kind) {
  switch (kind) {
    case GlassesError::Kind::IoError: return "IoError";
    case GlassesError::Kind::HidError: return "HidError";
    case GlassesError::Kind::NotFound: return "NotFound";
    case GlassesError::Kind::NotImplemented: return "NotImplemented";
    case GlassesError::Kind::NotSupported: return "NotSupported";
    case GlassesError::Kind::PacketTimeout: return "PacketTimeout";
    case GlassesError::Kind::Other: return "Other";
    case GlassesError::Kind::OtherString: return "OtherString";
  }
  return "?";
}

std::string GlassesError::to_string() const {
  switch (kind_) {
    case Kind::IoError: return "I/O error";
    case Kind::HidError: return "Hidapi error";
    case Kind::NotFound: return "Glasses not found";
    case Kind::NotImplemented: return "Not implemented for these glasses";
    case Kind::NotSupported: return "Not supported";
    case Kind::PacketTimeout: return "Packet timeout";
    case Kind::Other:
    case Kind::OtherString: return message_;
  }
  return {};
}

std::string GlassesError::debug() const {
  std::string out(kind_name(kind_));
  switch (kind_) {
    case Kind::IoError:
      if (os_error_ != 0)
        out += "(Os { code: " + std::to_string(os_error_) + ", message: " + kx::debug(message_) + " })";
      else
        out += "(Custom { message: " + kx::debug(message_) + " })";
      break;
    case Kind::HidError: out += "(HidApiError { message: " + kx::debug(message_) + " })"; break;
    case Kind::Other:
    case Kind::OtherString: out += "(" + kx::debug(message_) + ")"; break;
    default: break;
  }
  return out;
}

PoseReset make_pose_reset(const std::optional<std::array<float, 7>>& pose) {
  if (!pose) return pose_reset::ResetPose{};
  return pose_reset::ResetOrigin{*pose};
}

}  // namespace kx::ar_drivers
