#include "engine/image.hpp"

#include <array>

namespace kx::engine {

Image Image::zeroed(std::uint32_t width, std::uint32_t height, TextureFormat format) {
  Image img;
  img.width = width;
  img.height = height;
  img.format = format;
  img.data.assign(img.byte_size(), 0);
  return img;
}

Image Image::filled(std::uint32_t width, std::uint32_t height, TextureFormat format, std::array<std::uint8_t, 4> px) {
  Image img = zeroed(width, height, format);
  for (std::size_t i = 0; i < img.data.size(); i += 4) {
    for (std::size_t k = 0; k < 4; ++k) img.data[i + k] = px[k];
  }
  return img;
}

Image Image::render_target(std::uint32_t width, std::uint32_t height) {
  Image img;
  img.width = width;
  img.height = height;
  img.usage.render_target = true;
  return img;
}

bool Image::set_pixels(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) {
  if (pixels.size() != std::size_t{w} * h * kBytesPerPixel) return false;
  width = w;
  height = h;
  data = std::move(pixels);
  return true;
}

void Image::resize(std::uint32_t w, std::uint32_t h) {
  const bool had_pixels = !data.empty();
  width = w;
  height = h;
  data.clear();
  if (had_pixels) data.assign(byte_size(), 0);
}

}  // namespace kx::engine
