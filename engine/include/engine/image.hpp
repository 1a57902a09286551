#pragma once
// Images: pixel data on the CPU that the render world uploads, and images
// that cameras render into.
//
// A frame source (capture, camera) replaces an image's pixels every frame:
//   if (Image* img = images.get_mut(handle)) img->set_pixels(w, h, std::move(frame));
// `get_mut` marks the image changed, so it is uploaded once this frame.

#include <cstdint>
#include <array>
#include <span>
#include <vector>

#include "engine/asset.hpp"

namespace kx::engine {

/// Pixel layouts of images: 4 bytes per pixel, in memory order.
enum class TextureFormat : std::uint8_t {
  Rgba8UnormSrgb,  // R, G, B, A; colour channels sRGB-encoded
  Bgra8UnormSrgb,  // B, G, R, A (X11 and Windows capture order); sRGB
  Bgrx8UnormSrgb,  // B, G, R and a byte that is not read: sampled opaque (X11 capture); sRGB
  Rgba8Unorm,      // R, G, B, A; linear (coverage masks, data)
};

inline constexpr std::uint32_t kBytesPerPixel = 4;

/// Whether a format's colour bytes come in B, G, R order.
constexpr bool bgr_order(TextureFormat format) {
  return format == TextureFormat::Bgra8UnormSrgb || format == TextureFormat::Bgrx8UnormSrgb;
}

/// What an image is used for beyond sampling.
struct ImageUsage {
  /// Cameras may render into it (`RenderTarget::image`), and it can be read
  /// back.
  bool render_target = false;
};

/// Pixels of one 2D image. `data` is either empty (an image whose pixels
/// are not there yet: nothing is drawn with it) or width x height x 4 bytes.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TextureFormat format = TextureFormat::Rgba8UnormSrgb;
  std::vector<std::uint8_t> data{};
  ImageUsage usage{};
  /// Smooth (linear) sampling; nearest otherwise.
  bool linear_filter = true;

  /// An image of the given size with every byte zero.
  static Image zeroed(std::uint32_t width, std::uint32_t height, TextureFormat format);
  /// An image of one colour (bytes in the format's order).
  static Image filled(std::uint32_t width, std::uint32_t height, TextureFormat format, std::array<std::uint8_t, 4> px);
  /// An image that cameras render into (RGBA8 sRGB, no CPU pixels).
  static Image render_target(std::uint32_t width, std::uint32_t height);

  /// Replaces the pixels (moved, not copied) and the size. A buffer of the
  /// wrong length leaves the image unchanged and returns false.
  bool set_pixels(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels);
  /// Changes the size; existing pixels are dropped and zeroed pixels of
  /// the new size take their place (an image without pixels stays without).
  void resize(std::uint32_t w, std::uint32_t h);
  std::size_t byte_size() const { return std::size_t{width} * height * kBytesPerPixel; }
  bool has_pixels() const { return !data.empty() && data.size() == byte_size(); }
  /// The pixels, or none when the image has none.
  std::span<const std::uint8_t> pixels() const {
    return has_pixels() ? std::span<const std::uint8_t>(data) : std::span<const std::uint8_t>();
  }
};

}  // namespace kx::engine
