#pragma once
// Weight packs: the trained parameters of a network in one block of bytes.
//
// Layout (integers little-endian):
//   0       4  signature "KXWP"
//   4       2  version (1)
//   6       4  metadata length M
//   10      M  metadata: a CBOR map {"tensors": {name: {"dtype", "shape",
//              "data_offsets", "param_id"}}, "metadata": {"producer": ...}}
//   10+M    P  zero padding up to D, the next multiple of 256
//   D          data section: f32 little-endian values; tensor bytes lie at
//              [D + start, D + end), each start a multiple of 256
// Index entries are stored in ascending byte order of their names; the data
// section follows the network's parameter walk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace kx::hand_detection {

inline constexpr std::array<std::uint8_t, 4> kPackSignature{'K', 'X', 'W', 'P'};
inline constexpr std::uint16_t kPackVersion = 1;
inline constexpr std::size_t kPackHeaderBytes = 10;
inline constexpr std::uint64_t kPackMaxMetadataBytes = 100ULL * 1024 * 1024;
inline constexpr std::size_t kPackMaxTensors = 100'000;
inline constexpr std::size_t kPackMaxDims = 8;
inline constexpr std::size_t kPackAlignment = 256;

/// One index entry.
struct PackEntry {
  std::string dtype;
  std::vector<std::uint64_t> shape;
  std::uint64_t start = 0;  // byte offsets within the data section, end exclusive
  std::uint64_t end = 0;
  std::uint64_t param_id = 0;
};

/// A pack opened over bytes it does not own; the bytes must outlive it.
class WeightPack {
 public:
  /// Checks the header, decodes the index and checks that every entry lies
  /// inside the pack. Errors: a text naming the check that failed.
  static tl::expected<WeightPack, std::string> open(std::span<const std::uint8_t> bytes);

  const PackEntry* find(std::string_view name) const;
  const std::map<std::string, PackEntry, std::less<>>& entries() const { return entries_; }
  const std::map<std::string, std::string, std::less<>>& metadata() const { return metadata_; }
  std::uint64_t metadata_length() const { return metadata_length_; }
  std::uint64_t data_start() const { return data_start_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  /// The entry's bytes (already checked to lie inside the pack).
  std::span<const std::uint8_t> entry_bytes(const PackEntry& entry) const;

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t metadata_length_ = 0;
  std::uint64_t data_start_ = 0;
  std::map<std::string, PackEntry, std::less<>> entries_;
  std::map<std::string, std::string, std::less<>> metadata_;
};

/// One network parameter: its dotted path, its shape and its values.
struct Param {
  std::string path;
  std::vector<std::uint64_t> shape;
  std::vector<float> values;
};

std::uint64_t element_count(std::span<const std::uint64_t> shape);
std::string shape_text(std::span<const std::uint64_t> shape);  // "[32, 3, 5, 5]"

/// Writes `params` (in parameter-walk order) as a pack. Each parameter's
/// values must match its shape.
std::vector<std::uint8_t> write_pack(std::span<const Param> params, std::string_view producer);

/// Fills every parameter from the entry of the same path. Entries nobody
/// asks for are ignored. Errors: the shape (or element type) errors, else the
/// missing paths, as one text; parameters keep their old values on error.
tl::expected<void, std::string> load_parameters(const WeightPack& pack, std::span<Param> params);

}  // namespace kx::hand_detection
