#pragma once
// The error of a failed JSON read: its kind, a message naming what was
// expected (or the field or variant concerned) and the 1-based position.

#include <cstddef>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include <fmt/format.h>

#include "base/debug.hpp"

namespace kx::json {

enum class ErrorKind {
  // Syntax
  ExpectedValue,            // a value was expected (also a bad literal, "+1", NaN, a BOM)
  ExpectedColon,            // ":" after an object key
  ExpectedListCommaOrEnd,   // "," or "]"
  ExpectedObjectCommaOrEnd, // "," or "}"
  ExpectedObjectEnd,        // "}" after the only member of an enumeration object
  InvalidNumber,
  NumberOutOfRange,
  InvalidEscape,
  InvalidUnicodeCodePoint,  // an escape that forms no character, or bytes that are not UTF-8
  ControlCharacterInString,
  EofWhileParsingValue,
  EofWhileParsingString,
  EofWhileParsingList,
  EofWhileParsingObject,
  TrailingCharacters,
  TrailingComma,
  KeyMustBeAString,
  RecursionLimitExceeded,
  // Data
  InvalidType,
  InvalidValue,
  InvalidLength,
  UnknownVariant,
  MissingField,
  DuplicateField,
  Custom,        // raised by hooks with their own message
};

/// The kind's name, e.g. "InvalidType".
std::string_view kind_name(ErrorKind kind);
/// True for the syntax kinds, false for the data kinds.
bool is_syntax(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::Custom;
  std::string message;     // without the position
  std::size_t line = 0;    // 1-based; 0 when the error has no position
  std::size_t column = 0;  // 1-based byte column

  /// "message at line L column C" (the message alone when there is no position).
  std::string to_string() const;
};

using Status = tl::expected<void, Error>;

/// Debug form: Error("missing field `id`", line: 1, column: 2).
void kx_debug(Tag<Error>, DebugWriter& w, const Error& e);

}  // namespace kx::json

/// Formats as Error::to_string(): "{}" gives "missing field `id` at line 1 column 2".
template <>
struct fmt::formatter<kx::json::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const kx::json::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
