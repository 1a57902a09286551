#pragma once
// The camera back end over V4L2.
//
// Lists the capture nodes (metadata nodes are skipped), opens one with the
// mode that scores best against the `CameraConfig`, and streams it through
// mmap buffers on a reader thread of its own, which keeps only the newest
// frame for `next_frame`. Compressed frames carry exactly the bytes the
// driver filled; uncompressed ones are copied row by row into the layout of
// `frame_layout`.
//
// Pixel formats keep V4L2's meaning of the code: "RGB3" is red, green, blue
// in memory and "RGBA" red, green, blue, alpha. The 32-bit formats with
// blue first arrive as "BGRA".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "camera_capture/core.hpp"
#include "platform/v4l2.hpp"

namespace kx::camera_capture {

/// Score of one mode against the preferences: an exact size is worth its
/// priority × 10, a matching format its priority × 10, and a size that no
/// entry names exactly costs one point per pixel of distance to the nearest.
std::int32_t score_mode(const CameraConfig& config, PixelFormat format, std::uint32_t width, std::uint32_t height);

struct ModeCandidate {
  PixelFormat format{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// The index of the best candidate: the highest score, the earliest among
/// equals; none for an empty list.
std::optional<std::size_t> choose_mode(const CameraConfig& config, const std::vector<ModeCandidate>& candidates);

struct FrameLayout {
  std::uint32_t stride = 0;      // bytes per row
  std::size_t frame_size = 0;    // bytes per frame
};

/// The frame buffer layout of a format: 4, 3, 2 or 1 bytes per pixel, the
/// planar 4:2:0 formats with h + ⌈h/2⌉ rows of w bytes; compressed formats
/// w/2 per row; unknown formats 0.
FrameLayout frame_layout(PixelFormat format, std::uint32_t width, std::uint32_t height);

/// Our pixel format for a V4L2 pixel format; unknown (with a warning under
/// "camera_capture::v4l2") for the rest.
PixelFormat pixel_format_from_v4l2(std::uint32_t v4l2_format);

/// Frames per second of a frame interval (seconds per frame): denominator
/// over numerator, a numerator of 0 counting as 1; 30 without an interval.
std::uint32_t frames_per_second(std::uint32_t numerator, std::uint32_t denominator);

class V4l2Backend final : public CameraBackend {
 public:
  /// Over the system's nodes.
  V4l2Backend();
  explicit V4l2Backend(std::shared_ptr<platform::VideoDevices> devices);

  /// Capture nodes with a name: {card name, node path, "V4L2"}, in node
  /// order. Nodes that cannot be opened are left out.
  tl::expected<std::vector<CameraDeviceInfo>, CameraError> list_devices() override;
  /// Errors: Io with the system's text when the node cannot be opened or
  /// configured, "No video stream found" for a node that does not capture;
  /// FormatNegotiationFailed when it offers no mode.
  tl::expected<OpenedDevice, CameraError> open(const std::string& id, CameraConfig config) override;

 private:
  std::shared_ptr<platform::VideoDevices> devices_;
};

}  // namespace kx::camera_capture
