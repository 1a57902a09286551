#pragma once
// Storage formats: how a persisted value becomes the bytes of its file and
// back. Both formats read with the same JSON reader; they differ in how the
// value is written (compact or indented by two spaces) and in the wording of
// their log lines.
//
// A type is stored with the shared JSON codec (common_qor/json): every record
// declared with KX_RECORD, enumeration, map or list it knows. `JsonCodec<T>`
// may be specialised to store a type some other way.

#include <concepts>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "common_qor/json/json.hpp"
#include "persistent/error.hpp"

namespace kx::persistent {

enum class StorageFormat { Json, JsonPretty };

std::string_view format_name(StorageFormat format);  // "Json" / "JsonPretty"

/// The JSON writer and reader of a stored type: the shared codec unless
/// specialised. Writing into memory cannot fail with the shared codec
/// (non-finite numbers are written as null).
template <class T, class Enable = void>
struct JsonCodec {
  static tl::expected<std::string, JsonError> write(const T& value, bool pretty) {
    return pretty ? kx::json::to_string_pretty(value) : kx::json::to_string(value);
  }
  static tl::expected<T, JsonError> read(std::string_view text) {
    auto value = kx::json::from_str<T>(text);
    if (!value) return tl::unexpected(JsonError{value.error().message, value.error().line, value.error().column});
    return std::move(*value);
  }
};

template <class T>
concept JsonStorable = requires(const T& value, std::string_view text, bool pretty) {
  { JsonCodec<T>::write(value, pretty) } -> std::same_as<tl::expected<std::string, JsonError>>;
  { JsonCodec<T>::read(text) } -> std::same_as<tl::expected<T, JsonError>>;
};

namespace detail {
// Log lines of the format layer (target "persistent::format").
void log_serialize_failure(StorageFormat format, std::string_view name, const JsonError& error);
void log_parse_failure(StorageFormat format, std::string_view name, const JsonError& error);
void log_decode_failure(std::string_view name, const Utf8Error& error);
/// Checks UTF-8; on failure says where.
tl::expected<void, Utf8Error> validate_utf8(std::string_view bytes);
}  // namespace detail

namespace detail {
/// The writer's error for a text that is not valid UTF-8.
JsonError invalid_utf8_error(const Utf8Error& error);
}  // namespace detail

/// Writes `value` as the format's JSON text. A text that is not valid UTF-8
/// (a string of the value holding such bytes) is refused: the file could
/// not be read back.
/// Errors: JsonSerialization (logged at error level).
template <JsonStorable T>
tl::expected<std::string, PersistenceError> serialize(StorageFormat format, std::string_view name, const T& value) {
  auto text = JsonCodec<T>::write(value, format == StorageFormat::JsonPretty);
  if (text) {
    if (auto ok = detail::validate_utf8(*text); !ok) text = tl::unexpected(detail::invalid_utf8_error(ok.error()));
  }
  if (!text) {
    detail::log_serialize_failure(format, name, text.error());
    return tl::unexpected(PersistenceError::json_serialization(std::move(text.error())));
  }
  return std::move(*text);
}

/// Reads a value from the bytes of a file, in either layout.
/// Errors: Encoding or JsonDeserialization (logged at error level).
template <JsonStorable T>
tl::expected<T, PersistenceError> deserialize(StorageFormat format, std::string_view name, std::string_view bytes) {
  if (auto ok = detail::validate_utf8(bytes); !ok) {
    detail::log_decode_failure(name, ok.error());
    return tl::unexpected(PersistenceError::encoding(ok.error()));
  }
  auto value = JsonCodec<T>::read(bytes);
  if (!value) {
    detail::log_parse_failure(format, name, value.error());
    return tl::unexpected(PersistenceError::json_deserialization(std::move(value.error())));
  }
  return std::move(*value);
}

}  // namespace kx::persistent
