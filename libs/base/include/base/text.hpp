#pragma once
// Small text helpers.

#include <string>
#include <string_view>
#include <vector>

namespace kx {

std::string_view trim(std::string_view s);
std::string to_lower(std::string_view s);
/// Splits on `sep`; empty pieces are kept.
std::vector<std::string_view> split(std::string_view s, char sep);
/// Replaces every occurrence of `from` (non-empty) by `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
/// True when `s` is valid UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view s);
/// Turns arbitrary bytes into valid UTF-8, replacing bad sequences by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
/// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

}  // namespace kx
