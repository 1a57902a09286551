#pragma once
// The small part of CBOR (RFC 8949) that weight-pack indexes use: unsigned
// integers, texts, arrays and maps, all of definite length. The reader
// checks every length against the bytes that are left.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace kx::hand_detection::cbor {

enum class Major : std::uint8_t { Unsigned = 0, Negative = 1, Bytes = 2, Text = 3, Array = 4, Map = 5, Tag = 6, Simple = 7 };

class Writer {
 public:
  void head(Major major, std::uint64_t value);
  void unsigned_int(std::uint64_t v) { head(Major::Unsigned, v); }
  void text(std::string_view s);
  void array(std::uint64_t n) { head(Major::Array, n); }
  void map(std::uint64_t n) { head(Major::Map, n); }
  const std::vector<std::uint8_t>& bytes() const { return out_; }

 private:
  std::vector<std::uint8_t> out_;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  struct Head {
    Major major;
    std::uint8_t info;    // the low five bits of the initial byte
    std::uint64_t value;  // the argument
  };
  tl::expected<Head, std::string> head();
  tl::expected<Head, std::string> peek_head();
  tl::expected<std::uint64_t, std::string> unsigned_int();
  tl::expected<std::string_view, std::string> text();
  /// Array or map header; the count is checked against the bytes left
  /// (every item takes at least one byte, a map entry two).
  tl::expected<std::uint64_t, std::string> array();
  tl::expected<std::uint64_t, std::string> map();
  /// Skips one item of any kind, nested at most `depth` levels.
  tl::expected<void, std::string> skip(int depth = 16);

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace kx::hand_detection::cbor
