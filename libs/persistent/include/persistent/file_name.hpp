#pragma once
// File names made from outside text (a device's name, a serial number).
//
// Such a name must name one file inside the storage folder whatever it holds:
// `safe_file_name` turns any text into a single valid path component, and
// `file_in_folder` joins that component to the folder. Ordinary names pass
// unchanged ("glasses_state_my_glasses_2.json" stays as it is).

#include <filesystem>
#include <string>
#include <string_view>

namespace kx::persistent {

/// Longest file name (in bytes) that Linux file systems accept.
inline constexpr std::size_t kMaxFileNameBytes = 255;

/// One path component made from `file_name`:
///  - bytes that are not UTF-8 become U+FFFD;
///  - '/' and the control characters U+0000..U+001F and U+007F except the
///    tab become '_' (a tab is a valid name character and stays);
///  - a result that is empty, "." or ".." has its dots replaced ("_", "__");
///  - a name longer than 255 bytes is cut on a character boundary, keeping
///    its extension (the text from the last '.', when short).
std::string safe_file_name(std::string_view file_name);

/// `folder` / safe_file_name(file_name): always a direct child of `folder`.
std::filesystem::path file_in_folder(const std::filesystem::path& folder, std::string_view file_name);

/// Full Unicode lower-casing of UTF-8 text (invalid bytes become U+FFFD),
/// including the two context rules of the default case mapping: capital
/// I with dot above becomes "i̇" and capital sigma at the end of a word "ς".
std::string to_lower_unicode(std::string_view text);

}  // namespace kx::persistent
