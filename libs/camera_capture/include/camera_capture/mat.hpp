#pragma once
// The 8-bit image every camera frame becomes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kx::camera_capture {

/// An 8-bit image in row-major order, owned by whoever holds it. Images the
/// camera handle fills have 3 channels (blue, green, red) and a step of
/// `cols` × 3. A new one is empty; callers keep one and pass it to every
/// read, which resizes and refills it.
struct Mat {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::uint8_t channels = 0;
  /// Bytes from the start of one row to the start of the next.
  std::size_t step = 0;
  /// `rows` × `step` bytes.
  std::vector<std::uint8_t> data{};

  bool empty() const { return data.empty(); }
  /// The `cols` × `channels` bytes of row `i`, starting at byte i × `step`.
  /// Errors: a row outside `data` is a programming error that stops the
  /// program.
  std::span<const std::uint8_t> row(std::int32_t i) const;
  std::span<std::uint8_t> row(std::int32_t i);
};

}  // namespace kx::camera_capture
