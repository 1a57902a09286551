#include "capture_targets/capture_target.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx::capture_targets {

namespace {
constexpr double kU32Max = std::numeric_limits<std::uint32_t>::max();

/// Float to u32 the saturating way: NaN and negatives give 0.
std::uint32_t saturate_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= kU32Max) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

double even_up(double v) {
  double f = std::floor(v);
  return f + std::fmod(f, 2.0);
}

std::uint32_t even_down(std::uint32_t v) { return v & ~1u; }
}  // namespace

std::optional<std::uint32_t> resolution_class_width(common_qor::Resolution resolution) {
  using common_qor::Resolution;
  switch (resolution) {
    case Resolution::R480p: return 640;
    case Resolution::R720p: return 1280;
    case Resolution::R1080p: return 1920;
    case Resolution::R1440p: return 2560;
    case Resolution::R2160p: return 3840;
    case Resolution::R4320p: return 7680;
    case Resolution::Captured: return std::nullopt;
  }
  return std::nullopt;
}

Area target_area(const CaptureRequest& request, Size target_size) {
  if (!request.crop) return Area{0, 0, static_cast<double>(target_size.width), static_cast<double>(target_size.height)};
  const Area& c = *request.crop;
  return Area{even_up(c.x), even_up(c.y), even_up(c.width), even_up(c.height)};
}

Size output_frame_size(common_qor::Resolution resolution, const Area& area) {
  const std::uint32_t native_w = saturate_u32(std::clamp(area.width, 0.0, kU32Max));
  const std::uint32_t native_h = saturate_u32(std::clamp(area.height, 0.0, kU32Max));
  const auto class_w = resolution_class_width(resolution);
  if (!class_w) return Size{even_down(native_w), even_down(native_h)};
  const float aspect = static_cast<float>(native_w) / static_cast<float>(native_h);
  const std::uint32_t class_h = saturate_u32(std::floor(static_cast<float>(*class_w) / aspect));
  return Size{even_down(std::min(*class_w, native_w)), even_down(std::min(class_h, native_h))};
}

}  // namespace kx::capture_targets
