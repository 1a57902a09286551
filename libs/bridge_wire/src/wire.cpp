#include "bridge/wire.hpp"

#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/text.hpp"

namespace kx::bridge {

namespace {
constexpr std::size_t kMaxBuffer = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

std::uint8_t* heap_alloc(std::int32_t size) {
  return static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size > 0 ? size : 1)));
}
std::uint8_t* heap_resize(std::uint8_t* ptr, std::int32_t, std::int32_t new_size) {
  return static_cast<std::uint8_t*>(std::realloc(ptr, static_cast<std::size_t>(new_size > 0 ? new_size : 1)));
}
void heap_release(std::uint8_t* ptr, std::int32_t) { std::free(ptr); }
}  // namespace

std::string to_string(const DecodeError& e) {
  switch (e.kind) {
    case DecodeErrorKind::Truncated: return "unexpected end of data";
    case DecodeErrorKind::InvalidUtf8: return "malformed UTF-8 text";
    case DecodeErrorKind::UnknownVariant: return "UnimplementedError";
    case DecodeErrorKind::IndexOutOfRange: return fmt::format("RangeError (index): Invalid value: {}", e.value);
    case DecodeErrorKind::TooLarge: return fmt::format("length {} exceeds the data", e.value);
  }
  return "decode error";
}

BufferOps heap_buffer_ops() { return {heap_alloc, heap_resize, heap_release}; }

WireWriter::WireWriter(WireWriter&& o) noexcept
    : ops_(o.ops_), data_(o.data_), size_(o.size_), capacity_(o.capacity_), ok_(o.ok_) {
  o.data_ = nullptr;
  o.size_ = o.capacity_ = 0;
}

WireWriter::~WireWriter() {
  if (data_ && ops_.release) ops_.release(data_, capacity_);
}

std::uint8_t* WireWriter::release() {
  std::uint8_t* p = data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
  return p;
}

void WireWriter::count(std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max()) {
    ok_ = false;
    return;
  }
  u32(static_cast<std::uint32_t>(n));
}

void WireWriter::text(std::string_view s) {
  count(s.size());
  put(s.data(), s.size());
}

bool WireWriter::grow(std::size_t needed) {
  if (needed > kMaxBuffer) return false;
  std::size_t cap = capacity_ == 0 ? 64 : static_cast<std::size_t>(capacity_);
  while (cap < needed) cap = cap > kMaxBuffer / 2 ? kMaxBuffer : cap * 2;
  auto new_cap = static_cast<std::int32_t>(cap);
  std::uint8_t* p = data_ ? ops_.resize(data_, capacity_, new_cap) : ops_.alloc(new_cap);
  if (!p) return false;
  data_ = p;
  capacity_ = new_cap;
  return true;
}

void WireWriter::put(const void* src, std::size_t n) {
  if (!ok_ || n == 0) return;
  std::size_t needed = static_cast<std::size_t>(size_) + n;
  if (needed > static_cast<std::size_t>(capacity_) && !grow(needed)) {
    ok_ = false;
    return;
  }
  std::memcpy(data_ + size_, src, n);
  size_ = static_cast<std::int32_t>(needed);
}

Decoded<bool> WireReader::boolean() {
  auto b = u8();
  if (!b) return tl::unexpected(b.error());
  return *b != 0;
}

Decoded<std::uint32_t> WireReader::count(std::size_t min_item_size) {
  auto n = u32();
  if (!n) return n;
  if (min_item_size > 0 && *n > remaining() / min_item_size)
    return tl::unexpected(DecodeError{DecodeErrorKind::TooLarge, static_cast<std::int64_t>(*n)});
  return n;
}

Decoded<std::span<const std::uint8_t>> WireReader::bytes(std::size_t n) {
  if (n > remaining()) return tl::unexpected(DecodeError{DecodeErrorKind::Truncated, 0});
  auto s = bytes_.subspan(pos_, n);
  pos_ += n;
  return s;
}

Decoded<std::string> WireReader::text() {
  auto n = u32();
  if (!n) return tl::unexpected(n.error());
  if (*n > remaining()) return tl::unexpected(DecodeError{DecodeErrorKind::Truncated, 0});
  std::string_view s(reinterpret_cast<const char*>(bytes_.data() + pos_), *n);
  if (!kx::is_valid_utf8(s)) return tl::unexpected(DecodeError{DecodeErrorKind::InvalidUtf8, 0});
  pos_ += *n;
  return std::string(s);
}

}  // namespace kx::bridge
