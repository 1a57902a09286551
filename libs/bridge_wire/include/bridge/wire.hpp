#pragma once
// Byte layout of the calls between the control application and the native
// services library: values follow each other without gaps or alignment,
// multi-byte numbers are little-endian.
//
//   bool            1 byte (1/0; any non-zero byte reads as true)
//   u8 / u16 / i16 / u32 / i32 / u64 / f32 / f64   their width
//   text            u32 byte count, then UTF-8 bytes (no terminator)
//   optional T      bool present, then T when present
//   list of T       u32 count, then the items
//
// The writer grows a buffer through allocation functions supplied by its
// owner, so that requests can be built straight inside the library's memory.
// The reader never reads past its span and bounds every count by the bytes
// that are left before it allocates anything.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace kx::bridge {

static_assert(std::endian::native == std::endian::little, "the wire format is written in host order on little-endian hosts");
static_assert(sizeof(float) == 4 && sizeof(double) == 8);

/// Why a byte sequence could not be read.
enum class DecodeErrorKind {
  Truncated,        // fewer bytes than the layout needs
  InvalidUtf8,      // a text that is not UTF-8
  UnknownVariant,   // a union tag without a variant (not implemented, empty message)
  IndexOutOfRange,  // an index outside a plain enumeration
  TooLarge,         // a length or count that cannot fit
};

struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::Truncated;
  std::int64_t value = 0;  // the offending index or count, where there is one

  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

std::string to_string(const DecodeError& e);

template <class T>
using Decoded = tl::expected<T, DecodeError>;

/// Memory functions of a request or reply buffer.
struct BufferOps {
  std::uint8_t* (*alloc)(std::int32_t size) = nullptr;
  std::uint8_t* (*resize)(std::uint8_t* ptr, std::int32_t old_size, std::int32_t new_size) = nullptr;
  void (*release)(std::uint8_t* ptr, std::int32_t size) = nullptr;
};

/// malloc-backed buffers (the library's own allocation functions use these).
BufferOps heap_buffer_ops();

/// Appends values in the wire layout.
class WireWriter {
 public:
  explicit WireWriter(BufferOps ops = heap_buffer_ops()) : ops_(ops) {}
  WireWriter(const WireWriter&) = delete;
  WireWriter& operator=(const WireWriter&) = delete;
  WireWriter(WireWriter&& o) noexcept;
  WireWriter& operator=(WireWriter&&) = delete;
  ~WireWriter();

  void u8(std::uint8_t v) { put(&v, 1); }
  void boolean(bool v) { u8(v ? 1 : 0); }
  void u16(std::uint16_t v) { put(&v, 2); }
  void i16(std::int16_t v) { put(&v, 2); }
  void u32(std::uint32_t v) { put(&v, 4); }
  void i32(std::int32_t v) { put(&v, 4); }
  void u64(std::uint64_t v) { put(&v, 8); }
  void i64(std::int64_t v) { put(&v, 8); }
  void f32(float v) { put(&v, 4); }
  void f64(double v) { put(&v, 8); }
  /// A count or byte length; lengths beyond 32 bits mark the writer failed.
  void count(std::size_t n);
  void text(std::string_view s);
  void bytes(const void* data, std::size_t n) { put(data, n); }

  /// False once a value did not fit (allocation failure or a buffer beyond
  /// 2 GiB); the content is then unusable.
  bool ok() const { return ok_; }
  std::uint8_t* data() const { return data_; }
  std::int32_t size() const { return size_; }
  std::int32_t capacity() const { return capacity_; }
  std::span<const std::uint8_t> view() const { return {data_, static_cast<std::size_t>(size_)}; }
  std::vector<std::uint8_t> to_vector() const { return {view().begin(), view().end()}; }

  /// Hands the buffer over (to the library); the writer is empty afterwards.
  std::uint8_t* release();

 private:
  void put(const void* src, std::size_t n);
  bool grow(std::size_t needed);

  BufferOps ops_;
  std::uint8_t* data_ = nullptr;
  std::int32_t size_ = 0;
  std::int32_t capacity_ = 0;
  bool ok_ = true;
};

/// Reads values in the wire layout from a span it does not own.
class WireReader {
 public:
  explicit WireReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - pos_; }
  std::size_t position() const { return pos_; }

  Decoded<std::uint8_t> u8() { return get<std::uint8_t>(); }
  Decoded<bool> boolean();
  Decoded<std::uint16_t> u16() { return get<std::uint16_t>(); }
  Decoded<std::int16_t> i16() { return get<std::int16_t>(); }
  Decoded<std::uint32_t> u32() { return get<std::uint32_t>(); }
  Decoded<std::int32_t> i32() { return get<std::int32_t>(); }
  Decoded<std::uint64_t> u64() { return get<std::uint64_t>(); }
  Decoded<std::int64_t> i64() { return get<std::int64_t>(); }
  Decoded<float> f32() { return get<float>(); }
  Decoded<double> f64() { return get<double>(); }
  /// A count of items that each take at least `min_item_size` bytes; a count
  /// that the remaining bytes cannot hold fails before anything is allocated.
  Decoded<std::uint32_t> count(std::size_t min_item_size);
  /// A text; malformed UTF-8 fails.
  Decoded<std::string> text();
  /// The next `n` bytes.
  Decoded<std::span<const std::uint8_t>> bytes(std::size_t n);
  std::span<const std::uint8_t> rest() const { return bytes_.subspan(pos_); }

 private:
  template <class T>
  Decoded<T> get() {
    if (remaining() < sizeof(T)) return tl::unexpected(DecodeError{DecodeErrorKind::Truncated, 0});
    T v;
    std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace kx::bridge
