#include <cstring>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/text.hpp"
#include "camera_capture/core.hpp"
#include "camera_capture/mat.hpp"

namespace kx::camera_capture {

std::string FourCC::to_string() const {
  const char bytes[4] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                         static_cast<char>((code >> 16) & 0xFF), static_cast<char>((code >> 24) & 0xFF)};
  return "FourCC(" + utf8_lossy(std::string_view(bytes, 4)) + ")";
}

std::string PixelFormat::to_string() const {
  return known ? "Known(" + fourcc.to_string() + ")" : std::string("Unknown(0)");
}

CameraError CameraError::from_errno(int error) { return io(std::strerror(error)); }

std::string CameraError::to_string() const {
  switch (kind) {
    case Kind::DeviceDisconnected: return "Device disconnected: " + text;
    case Kind::BandwidthExceeded: return "USB Bandwidth exceeded. Suggested action: " + text;
    case Kind::DeviceBusy: return "Device busy: Exclusive access required";
    case Kind::FrameDropped: return "Frame dropped due to ring buffer overflow";
    case Kind::FormatNegotiationFailed: return "Format negotiation failed: No hardware support for requested constraints";
    case Kind::SimulationBackend: return "Simulation backend error: " + text;
    case Kind::Backend: return "Backend error: " + text;
    case Kind::Io: return text;
  }
  return text;
}

namespace {

std::size_t row_start(const Mat& m, std::int32_t i) {
  const std::size_t length = static_cast<std::size_t>(m.cols < 0 ? 0 : m.cols) * m.channels;
  const std::size_t start = static_cast<std::size_t>(i) * m.step;
  if (i < 0 || (m.step != 0 && start / m.step != static_cast<std::size_t>(i)) || start > m.data.size() ||
      length > m.data.size() - start) {
    fatal(fmt::format("Mat::row({}) lies outside the image data ({} bytes, step {}, {} bytes per row)", i,
                      m.data.size(), m.step, length));
  }
  return start;
}

}  // namespace

std::span<const std::uint8_t> Mat::row(std::int32_t i) const {
  const std::size_t start = row_start(*this, i);
  return {data.data() + start, static_cast<std::size_t>(cols < 0 ? 0 : cols) * channels};
}

std::span<std::uint8_t> Mat::row(std::int32_t i) {
  const std::size_t start = row_start(*this, i);
  return {data.data() + start, static_cast<std::size_t>(cols < 0 ? 0 : cols) * channels};
}

}  // namespace kx::camera_capture
