#pragma once
// The desktop entry through which the desktop starts this program for links
// of the URL scheme kelmoxr.

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace kx::host {

inline constexpr const char* kDesktopFileName = "kelmoxr.desktop";
inline constexpr const char* kUrlSchemeMimeType = "x-scheme-handler/kelmoxr";

/// The Exec value that runs `program` with the link: the path quoted as the
/// desktop entry specification asks (so no character of it is taken as a
/// field code, a quote or a shell character), then the field code %u.
std::string desktopExecValue(const std::string& program);

/// The whole entry for `program`.
std::string desktopEntryText(const std::string& program);

/// Writes the entry as `dir`/kelmoxr.desktop (creating `dir`), replacing the
/// file in one step. Errors: the folder or the file cannot be written.
tl::expected<void, std::string> writeDesktopEntry(const std::filesystem::path& dir, const std::string& program);

}  // namespace kx::host
