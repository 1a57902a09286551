#pragma once
// The JSON forms of the shared records: compact and pretty writers and the
// one-pass reader, driven by the records' declarations (base/describe.hpp).
//
//   std::string line = kx::json::to_string(message);          // compact
//   std::string file = kx::json::to_string_pretty(settings);  // two-space indent
//   auto msg = kx::json::from_str<ServerMessage>(line);       // or an Error
//   if (!msg) KX_WARN("tarvel::ui", "{}", msg.error().to_string());
//
// Other modules give their own types a JSON form with the hooks described
// in codec.hpp; free-form JSON is kx::json::Value (value.hpp).
// Thread: all functions are pure and may run on any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common_qor/json/codec.hpp"
#include "common_qor/json/error.hpp"
#include "common_qor/json/reader.hpp"
#include "common_qor/json/value.hpp"
#include "common_qor/json/writer.hpp"

namespace kx::json {

/// Appends the JSON text of `v` to `out`.
template <class T>
void write(std::string& out, const T& v, Layout layout) {
  Writer w(out, layout);
  write_value(w, v);
}

/// The compact text (no whitespace).
template <class T>
std::string to_string(const T& v) {
  std::string out;
  out.reserve(128);
  write(out, v, Layout::Compact);
  return out;
}

/// The pretty text: two-space indentation, no final line break.
template <class T>
std::string to_string_pretty(const T& v) {
  std::string out;
  out.reserve(128);
  write(out, v, Layout::Pretty);
  return out;
}

/// Reads one complete JSON document as a T; no partial value on failure.
template <class T>
tl::expected<T, Error> from_str(std::string_view text) {
  Reader r(text);
  T out{};
  KX_JSON_TRY(read_value(r, out));
  KX_JSON_TRY(r.finish());
  return out;
}

/// As from_str, for bytes that may not be UTF-8 (strings are checked).
template <class T>
tl::expected<T, Error> from_slice(std::span<const std::uint8_t> bytes) {
  return from_str<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
template <class T>
tl::expected<T, Error> from_slice(std::span<const std::byte> bytes) {
  return from_str<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace kx::json
