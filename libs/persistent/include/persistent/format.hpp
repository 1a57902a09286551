#pragma once
// Storage formats: how a persisted value becomes the bytes of its file and
// back. Both formats read with the same JSON reader; they differ in how the
// value is written (compact or indented by two spaces) and in the wording of
// their log lines.
//
// A type can be stored when `JsonCodec<T>` is specialised for it: a writer
// `write(const T&, bool pretty)` and a reader `read(std::string_view)`.

#include <concepts>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "persistent/error.hpp"

namespace kx::persistent {

enum class StorageFormat { Json, JsonPretty };

std::string_view format_name(StorageFormat format);  // "Json" / "JsonPretty"

/// The JSON writer and reader of a stored type. Specialised per type (or per
/// family of types); the primary template is left undefined.
template <class T, class Enable = void>
struct JsonCodec;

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

/// Writes `value` as the format's JSON text.
/// Errors: JsonSerialization (logged at error level).
template <JsonStorable T>
tl::expected<std::string, PersistenceError> serialize(StorageFormat format, std::string_view name, const T& value) {
  auto text = JsonCodec<T>::write(value, format == StorageFormat::JsonPretty);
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
