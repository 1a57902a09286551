#include "persistent/format.hpp"

#include <cstdint>

#include "base/log.hpp"

namespace kx::persistent {

namespace {
constexpr const char* kTarget = "persistent::format";
}

std::string_view format_name(StorageFormat format) {
  return format == StorageFormat::Json ? "Json" : "JsonPretty";
}

namespace detail {

void log_serialize_failure(StorageFormat format, std::string_view name, const JsonError& error) {
  KX_ERROR(kTarget, "failed to serialize {} to {}\n\n{}", name,
           format == StorageFormat::Json ? "JSON" : "pretty JSON", error.to_string());
}

void log_parse_failure(StorageFormat format, std::string_view name, const JsonError& error) {
  KX_ERROR(kTarget, "failed to parse {} as {}\n\n{}", name, format == StorageFormat::Json ? "JSON" : "pretty JSON",
           error.to_string());
}

void log_decode_failure(std::string_view name, const Utf8Error& error) {
  KX_ERROR(kTarget, "failed to decode {} as UTF-8\n\n{}", name, error.to_string());
}

JsonError invalid_utf8_error(const Utf8Error& error) {
  return JsonError{"text is not valid UTF-8: " + error.to_string()};
}

tl::expected<void, Utf8Error> validate_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    std::uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return tl::unexpected(Utf8Error{i, 1});
    }
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= n) return tl::unexpected(Utf8Error{i, std::nullopt});
      std::uint8_t c = s[i + k];
      std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (c < l || c > h) return tl::unexpected(Utf8Error{i, static_cast<std::uint8_t>(k)});
    }
    i += width;
  }
  return {};
}

}  // namespace detail
}  // namespace kx::persistent
