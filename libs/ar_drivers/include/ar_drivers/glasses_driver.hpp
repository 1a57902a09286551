#pragma once
// The common interface of every glasses driver and its vocabulary.
//
// A driver is opened by the factory (ar_drivers/detection.hpp), owned by the
// bridge thread alone, and releases everything it holds (devices, sockets,
// worker threads, library handles) when destroyed.
//
// Units: accelerometer as the driver delivers it after its own axis
// conversion, gyroscope in rad/s, timestamps in microseconds, positions in
// metres, angles in radians unless said otherwise.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <tl/expected.hpp>

namespace kx::ar_drivers {

// --- events ------------------------------------------------------------------

namespace glasses_event {
/// One motion sample.
struct ImuSample {
  std::uint64_t timestamp = 0;  // microseconds
  glm::vec3 accelerometer{0.0f};
  glm::vec3 gyroscope{0.0f};  // rad/s
  std::optional<glm::vec3> magnetometer{};
  std::optional<glm::vec3> position{};  // metres; no driver of ours fills it
};
/// A pose computed by the device or a remote source.
struct AbsolutePose {
  std::optional<glm::vec3> position{};   // metres
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // constructed (w, x, y, z)
};
/// Rotation R_Y(first) · R_X(second) · R_Z(third), radians.
struct EulerPose {
  float first = 0.0f;
  float second = 0.0f;
  float third = 0.0f;
};
struct KeyPress {
  std::uint8_t key = 0;
};
struct ProximityNear {};
struct ProximityFar {};
struct AmbientLight {
  std::uint16_t value = 0;
};
struct DeviceSignal {};
/// Outcome of the Zembra usage-statistics report.
struct ZembraStatReport {
  bool ok = false;
  std::optional<std::string> message{};
};
}  // namespace glasses_event

using GlassesEvent =
    std::variant<glasses_event::ImuSample, glasses_event::AbsolutePose, glasses_event::EulerPose,
                 glasses_event::KeyPress, glasses_event::ProximityNear, glasses_event::ProximityFar,
                 glasses_event::AmbientLight, glasses_event::DeviceSignal, glasses_event::ZembraStatReport>;

// --- errors ------------------------------------------------------------------

/// What a driver operation can fail with.
///
/// The display form (`to_string`) is the kind's fixed text; the debug form
/// (`debug`) is the kind's name with the payload in parentheses:
///   IoError(Os { code: 111, message: "Connection refused" })
///   HidError(HidApiError { message: "..." })   Other("...")   NotFound
class GlassesError {
 public:
  enum class Kind : std::uint8_t {
    IoError,
    HidError,
    NotFound,
    NotImplemented,
    NotSupported,
    PacketTimeout,
    Other,
    OtherString,
  };

  /// A socket or stream error; `os_error` is the errno value (0: none).
  static GlassesError io(int os_error, std::string message);
  /// An error of the HID library with its text.
  static GlassesError hid(std::string message);
  static GlassesError not_found() { return GlassesError(Kind::NotFound); }
  static GlassesError not_implemented() { return GlassesError(Kind::NotImplemented); }
  static GlassesError not_supported() { return GlassesError(Kind::NotSupported); }
  static GlassesError packet_timeout() { return GlassesError(Kind::PacketTimeout); }
  /// A fixed text.
  static GlassesError other(std::string_view text);
  /// A composed text.
  static GlassesError other_string(std::string text);

  Kind kind() const { return kind_; }
  /// The payload text (empty for kinds without one).
  const std::string& message() const { return message_; }
  int os_error() const { return os_error_; }

  std::string to_string() const;
  std::string debug() const;

  friend bool operator==(const GlassesError&, const GlassesError&) = default;

 private:
  explicit GlassesError(Kind kind) : kind_(kind) {}
  GlassesError(Kind kind, std::string message, int os_error = 0)
      : kind_(kind), message_(std::move(message)), os_error_(os_error) {}

  Kind kind_;
  std::string message_;
  int os_error_ = 0;
};

std::string_view kind_name(GlassesError::Kind kind);

template <class T>
using GlassesResult = tl::expected<T, GlassesError>;

// --- settings ----------------------------------------------------------------

enum class SettingKind : std::uint8_t {
  Brightness = 0,
  Volume = 1,
  DisplayMode = 2,
  FilmMode = 3,
  NativeDof = 4,
  NativeDisplaySize = 5,
  NativeDisplayMode = 6,
  NativeDisplayDistance = 7,
};

struct GlassesSetting {
  SettingKind kind = SettingKind::Brightness;
  std::uint8_t value = 0;
  friend bool operator==(const GlassesSetting&, const GlassesSetting&) = default;
};

// --- pose reset --------------------------------------------------------------

namespace pose_reset {
/// Return the device pose to its origin.
struct ResetPose {};
/// A pose (seven values, passed to the device unchanged) that becomes the
/// new origin.
struct ResetOrigin {
  std::array<float, 7> pose{};
};
}  // namespace pose_reset
using PoseReset = std::variant<pose_reset::ResetPose, pose_reset::ResetOrigin>;

/// Builds the reset from a command's optional seven values.
PoseReset make_pose_reset(const std::optional<std::array<float, 7>>& pose);

// --- camera ------------------------------------------------------------------

namespace camera_image {
struct Stereo {
  std::vector<std::uint8_t> left;
  std::vector<std::uint8_t> right;  // may be empty
};
struct Mono {
  std::vector<std::uint8_t> bytes;
};
}  // namespace camera_image
using CameraImage = std::variant<camera_image::Stereo, camera_image::Mono>;

struct CameraFrame {
  CameraImage image;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t timestamp = 0;
};

// --- the driver --------------------------------------------------------------

/// One open pair of glasses.
///
/// Thread: created, used and destroyed on one thread (the bridge thread).
/// Drivers with threads of their own synchronise internally.
class GlassesDriver {
 public:
  virtual ~GlassesDriver() = default;

  /// The next event. Waits for the device as the driver describes; a wait
  /// that ends without data is `PacketTimeout` ("try again").
  virtual GlassesResult<GlassesEvent> read_event() = 0;
  virtual GlassesResult<std::string> serial() = 0;
  /// Display name of the glasses model.
  virtual std::string_view name() const = 0;
  virtual std::vector<SettingKind> supported_settings() { return {}; }
  virtual std::optional<std::uint8_t> setting_max(SettingKind) { return std::nullopt; }
  virtual GlassesResult<void> set_setting(GlassesSetting) { return tl::unexpected(GlassesError::not_implemented()); }
  virtual GlassesResult<GlassesSetting> get_setting(SettingKind) {
    return tl::unexpected(GlassesError::not_implemented());
  }
  virtual void reset_pose(const PoseReset&) {}
  /// Degrees by which the model's display is tilted.
  virtual std::optional<float> pitch_adjustment() const { return std::nullopt; }
  virtual std::optional<CameraImage> camera_image() { return std::nullopt; }
  /// The next waiting camera frame, without blocking.
  virtual std::optional<CameraFrame> poll_camera_frame() { return std::nullopt; }
};

using DriverBox = std::unique_ptr<GlassesDriver>;

// --- the process-wide exit flag ----------------------------------------------

/// Set at shut-down so drivers stop touching their devices. Initially false.
/// Thread: any.
bool app_exiting();
void mark_app_exiting();
void clear_app_exiting();

/// Waits until `fd` has something to read, the app is exiting or `timeout`
/// has passed; true in the first case. A driver that waits on a descriptor
/// waits here, so a read in progress ends as soon as the app starts exiting.
/// Thread: any.
bool wait_readable_unless_exiting(int fd, std::chrono::milliseconds timeout);

}  // namespace kx::ar_drivers
