#include "cbor.hpp"

#include <fmt/format.h>

namespace kx::hand_detection::cbor {

void Writer::head(Major major, std::uint64_t value) {
  const auto m = static_cast<std::uint8_t>(static_cast<std::uint8_t>(major) << 5);
  auto big_endian = [&](int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  if (value < 24) {
    out_.push_back(static_cast<std::uint8_t>(m | value));
  } else if (value <= 0xff) {
    out_.push_back(m | 24);
    big_endian(1);
  } else if (value <= 0xffff) {
    out_.push_back(m | 25);
    big_endian(2);
  } else if (value <= 0xffffffffULL) {
    out_.push_back(m | 26);
    big_endian(4);
  } else {
    out_.push_back(m | 27);
    big_endian(8);
  }
}

void Writer::text(std::string_view s) {
  head(Major::Text, s.size());
  out_.insert(out_.end(), s.begin(), s.end());
}

tl::expected<Reader::Head, std::string> Reader::peek_head() {
  const std::size_t saved = pos_;
  auto h = head();
  pos_ = saved;
  return h;
}

tl::expected<Reader::Head, std::string> Reader::head() {
  if (pos_ >= bytes_.size()) return tl::unexpected(fmt::format("unexpected end of data at byte {}", pos_));
  const std::uint8_t initial = bytes_[pos_];
  const auto major = static_cast<Major>(initial >> 5);
  const std::uint8_t info = initial & 0x1f;
  std::size_t extra = 0;
  if (info < 24) {
    extra = 0;
  } else if (info <= 27) {
    extra = std::size_t{1} << (info - 24);
  } else {
    return tl::unexpected(fmt::format("unsupported item (initial byte 0x{:02x}) at byte {}", initial, pos_));
  }
  if (remaining() < 1 + extra) return tl::unexpected(fmt::format("unexpected end of data at byte {}", pos_));
  std::uint64_t value = info < 24 ? info : 0;
  for (std::size_t i = 0; i < extra; ++i) value = (value << 8) | bytes_[pos_ + 1 + i];
  pos_ += 1 + extra;
  return Head{major, info, value};
}

tl::expected<std::uint64_t, std::string> Reader::unsigned_int() {
  const std::size_t at = pos_;
  auto h = head();
  if (!h) return tl::unexpected(h.error());
  if (h->major != Major::Unsigned) return tl::unexpected(fmt::format("expected an unsigned integer at byte {}", at));
  return h->value;
}

tl::expected<std::string_view, std::string> Reader::text() {
  const std::size_t at = pos_;
  auto h = head();
  if (!h) return tl::unexpected(h.error());
  if (h->major != Major::Text) return tl::unexpected(fmt::format("expected a text at byte {}", at));
  if (h->value > remaining()) return tl::unexpected(fmt::format("text at byte {} runs past the end", at));
  std::string_view s(reinterpret_cast<const char*>(bytes_.data() + pos_), static_cast<std::size_t>(h->value));
  pos_ += static_cast<std::size_t>(h->value);
  return s;
}

tl::expected<std::uint64_t, std::string> Reader::array() {
  const std::size_t at = pos_;
  auto h = head();
  if (!h) return tl::unexpected(h.error());
  if (h->major != Major::Array) return tl::unexpected(fmt::format("expected an array at byte {}", at));
  if (h->value > remaining()) return tl::unexpected(fmt::format("array at byte {} has more items than bytes", at));
  return h->value;
}

tl::expected<std::uint64_t, std::string> Reader::map() {
  const std::size_t at = pos_;
  auto h = head();
  if (!h) return tl::unexpected(h.error());
  if (h->major != Major::Map) return tl::unexpected(fmt::format("expected a map at byte {}", at));
  if (h->value > remaining() / 2) return tl::unexpected(fmt::format("map at byte {} has more entries than bytes", at));
  return h->value;
}

tl::expected<void, std::string> Reader::skip(int depth) {
  if (depth <= 0) return tl::unexpected(fmt::format("items nested too deeply at byte {}", pos_));
  const std::size_t at = pos_;
  auto h = head();
  if (!h) return tl::unexpected(h.error());
  switch (h->major) {
    case Major::Unsigned:
    case Major::Negative:
    case Major::Simple:
      return {};
    case Major::Bytes:
    case Major::Text:
      if (h->value > remaining()) return tl::unexpected(fmt::format("string at byte {} runs past the end", at));
      pos_ += static_cast<std::size_t>(h->value);
      return {};
    case Major::Tag:
      return skip(depth - 1);
    case Major::Array:
    case Major::Map: {
      const std::uint64_t per = h->major == Major::Map ? 2 : 1;
      if (h->value > remaining() / per) return tl::unexpected(fmt::format("container at byte {} runs past the end", at));
      for (std::uint64_t i = 0; i < h->value * per; ++i) {
        if (auto r = skip(depth - 1); !r) return r;
      }
      return {};
    }
  }
  return {};
}

}  // namespace kx::hand_detection::cbor
