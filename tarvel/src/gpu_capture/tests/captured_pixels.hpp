#pragma once
// What a capture delivered, as tests read it: a texture's colour at a
// point, and a wait for the frame that shows the colours a test drew.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "base/channel.hpp"
#include "gpu_capture/shared_capture_texture.hpp"

namespace kx::tarvel::gpu_capture::testing {

/// The newest frame's colour at (x, y) as an X colour 0xRRGGBB (the
/// texture's fourth byte is not read).
inline std::uint32_t rgb_at(const SharedCaptureTexture& t, std::uint32_t x, std::uint32_t y) {
  std::uint8_t px[3] = {};
  t.read([&](std::span<const std::uint8_t> p) { std::memcpy(px, p.data() + y * t.stride() + x * 4, 3); });
  return std::uint32_t{px[2]} << 16 | std::uint32_t{px[1]} << 8 | px[0];
}

struct Expect {
  std::uint32_t x, y, rgb;
};

/// Reads notices until one's texture shows every expected colour; that
/// notice, or none when `patience` passed.
inline std::optional<CaptureFrameNotice> wait_for_pixels(Receiver<CaptureFrameNotice>& notices,
                                                         std::initializer_list<Expect> expected,
                                                         std::chrono::milliseconds patience = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    auto notice = notices.recv_timeout(deadline - std::chrono::steady_clock::now());
    if (!notice) return std::nullopt;
    bool all = true;
    for (const auto& e : expected)
      all = all && e.x < notice->width && e.y < notice->height && rgb_at(*notice->texture, e.x, e.y) == e.rgb;
    if (all) return std::move(*notice);
  }
  return std::nullopt;
}

}  // namespace kx::tarvel::gpu_capture::testing
