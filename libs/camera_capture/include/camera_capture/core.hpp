#pragma once
// The camera library's core: the records that pass between its layers and
// the two interfaces a capture back end implements.
//
// A `CameraBackend` lists devices and opens one into a `CameraStream`; the
// stream is started, read frame by frame and stopped. The V4L2 back end
// (v4l2_backend.hpp) serves real cameras, the synthetic one
// (synthetic_backend.hpp) tests; the camera handle (camera.hpp) drives
// either on its background worker.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace kx::camera_capture {

/// A 32-bit pixel-format code: four ASCII letters, the first in the least
/// significant byte ("NV12" is 0x3231564E).
struct FourCC {
  std::uint32_t code = 0;

  static constexpr FourCC of(const char (&letters)[5]) {
    return FourCC{static_cast<std::uint32_t>(static_cast<unsigned char>(letters[0])) |
                  static_cast<std::uint32_t>(static_cast<unsigned char>(letters[1])) << 8 |
                  static_cast<std::uint32_t>(static_cast<unsigned char>(letters[2])) << 16 |
                  static_cast<std::uint32_t>(static_cast<unsigned char>(letters[3])) << 24};
  }
  /// "FourCC(NV12)": the four bytes read as UTF-8, invalid sequences shown
  /// as U+FFFD.
  std::string to_string() const;
  friend constexpr bool operator==(FourCC a, FourCC b) { return a.code == b.code; }
};

inline constexpr FourCC kNV12 = FourCC::of("NV12");
inline constexpr FourCC kYUYV = FourCC::of("YUYV");
inline constexpr FourCC kMJPG = FourCC::of("MJPG");
inline constexpr FourCC kBGRA = FourCC::of("BGRA");
/// Red, green, blue, a fourth byte: V4L2's byte order for this code.
inline constexpr FourCC kRGBA = FourCC::of("RGBA");
/// Red, green, blue: V4L2's byte order for this code.
inline constexpr FourCC kRGB3 = FourCC::of("RGB3");
inline constexpr FourCC kBGR3 = FourCC::of("BGR3");
inline constexpr FourCC kYV12 = FourCC::of("YV12");
inline constexpr FourCC kUYVY = FourCC::of("UYVY");
inline constexpr FourCC kH264 = FourCC::of("H264");

/// A known FourCC or an unknown format. Travels as a bare code with 0 for
/// unknown.
struct PixelFormat {
  bool known = false;
  FourCC fourcc{};

  static constexpr PixelFormat of(FourCC f) { return PixelFormat{true, f}; }
  static constexpr PixelFormat unknown() { return PixelFormat{}; }
  constexpr std::uint32_t code() const { return known ? fourcc.code : 0; }
  /// "Known(FourCC(NV12))" or "Unknown(0)".
  std::string to_string() const;
  friend constexpr bool operator==(const PixelFormat& a, const PixelFormat& b) {
    return a.known == b.known && (!a.known || a.fourcc == b.fourcc);
  }
};

/// One capture device as a back end lists it.
struct CameraDeviceInfo {
  /// The device's name as the system shows it.
  std::string name{};
  /// The back end's device path; all that `open` needs.
  std::string id{};
  /// Short name of the back end that listed it ("V4L2").
  std::string backend{};
};

struct ResolutionPreference {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t priority = 0;
};

struct FormatPreference {
  PixelFormat format{};
  std::uint8_t priority = 0;
};

/// Capture preferences handed to `open`. Both lists empty: the back end
/// takes its first mode.
struct CameraConfig {
  std::vector<ResolutionPreference> resolutions{};
  std::vector<FormatPreference> formats{};

  CameraConfig& prefer_resolution(std::uint32_t width, std::uint32_t height, std::uint8_t priority) & {
    resolutions.push_back({width, height, priority});
    return *this;
  }
  CameraConfig&& prefer_resolution(std::uint32_t width, std::uint32_t height, std::uint8_t priority) && {
    resolutions.push_back({width, height, priority});
    return std::move(*this);
  }
};

/// One captured image, borrowed from its stream: valid until the stream's
/// next operation.
struct Frame {
  PixelFormat format{};
  std::span<const std::uint8_t> data{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// The error of every back-end operation.
struct CameraError {
  enum class Kind {
    DeviceDisconnected,       // with text
    BandwidthExceeded,        // with text
    DeviceBusy,
    FrameDropped,
    FormatNegotiationFailed,
    SimulationBackend,        // with text
    Backend,                  // with text
    Io,                       // the system's or the I/O error's own message
  };
  Kind kind = Kind::Io;
  std::string text{};

  static CameraError device_disconnected(std::string t) { return {Kind::DeviceDisconnected, std::move(t)}; }
  static CameraError bandwidth_exceeded(std::string t) { return {Kind::BandwidthExceeded, std::move(t)}; }
  static CameraError device_busy() { return {Kind::DeviceBusy, {}}; }
  static CameraError frame_dropped() { return {Kind::FrameDropped, {}}; }
  static CameraError format_negotiation_failed() { return {Kind::FormatNegotiationFailed, {}}; }
  static CameraError simulation_backend(std::string t) { return {Kind::SimulationBackend, std::move(t)}; }
  static CameraError backend(std::string t) { return {Kind::Backend, std::move(t)}; }
  static CameraError io(std::string message) { return {Kind::Io, std::move(message)}; }
  /// An Io error with the system's text for a (positive) errno value.
  static CameraError from_errno(int error);

  /// The text form callers show ("Device busy: Exclusive access required").
  std::string to_string() const;
};

/// An opened device. Thread: one caller at a time.
class CameraStream {
 public:
  virtual ~CameraStream() = default;
  /// Frames begin to flow.
  virtual tl::expected<void, CameraError> start() = 0;
  /// Frames stop flowing; a frame that arrived before stays for the next
  /// read after a new start.
  virtual tl::expected<void, CameraError> stop() = 0;
  /// The newest frame not read yet, waiting at most `timeout` for one. A
  /// camera that stays silent fails with an Io error, one that is gone with
  /// DeviceDisconnected.
  virtual tl::expected<Frame, CameraError> next_frame(std::chrono::milliseconds timeout) = 0;
};

/// A back end's object for a camera setting, handed out beside the stream.
class CameraControl {
 public:
  virtual ~CameraControl() = default;
};

/// What `open` gives: the stream and the back end's control objects.
struct OpenedDevice {
  std::unique_ptr<CameraStream> stream{};
  std::vector<std::unique_ptr<CameraControl>> controls{};
};

/// A capture back end. Thread: any; `list_devices` may run beside streams.
class CameraBackend {
 public:
  virtual ~CameraBackend() = default;
  /// The devices in the back end's own order.
  virtual tl::expected<std::vector<CameraDeviceInfo>, CameraError> list_devices() = 0;
  /// Opens device `id` with the mode that fits `config` best; frames flow
  /// after `start`.
  virtual tl::expected<OpenedDevice, CameraError> open(const std::string& id, CameraConfig config) = 0;
};

}  // namespace kx::camera_capture
