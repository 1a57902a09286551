#pragma once
// Colours: stored as linear RGBA floats, built from sRGB or linear values.

#include <array>
#include <cmath>
#include <cstdint>

namespace kx::engine {

/// An sRGB-encoded channel (0..1) as a linear one.
inline float srgb_to_linear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
/// A linear channel (0..1) as an sRGB-encoded one.
inline float linear_to_srgb(float c) {
  if (c <= 0.0f) return 0.0f;
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

/// A colour with straight (not premultiplied) alpha; the channels are linear.
struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  static Color linear(float r, float g, float b, float a = 1.0f) { return Color{r, g, b, a}; }
  /// From sRGB-encoded channels in 0..1 (what colour pickers show).
  static Color srgb(float r, float g, float b, float a = 1.0f) {
    return Color{srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b), a};
  }
  static Color srgb_u8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return srgb(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
  }
  static Color white() { return Color{1, 1, 1, 1}; }
  static Color black() { return Color{0, 0, 0, 1}; }
  static Color none() { return Color{0, 0, 0, 0}; }

  /// The sRGB-encoded channels and alpha.
  std::array<float, 4> to_srgba() const { return {linear_to_srgb(r), linear_to_srgb(g), linear_to_srgb(b), a}; }
  std::array<float, 4> to_linear() const { return {r, g, b, a}; }
  Color with_alpha(float alpha) const { return Color{r, g, b, alpha}; }

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace kx::engine
