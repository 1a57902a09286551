#pragma once
// The user's standard folders, as the XDG base-directory and user-dirs
// conventions define them. These stand where the programs would ask Windows
// for a known folder (Roaming AppData, documents, cache).
//
// Every call reads the environment afresh; nothing is cached, so tests point
// the folders at temporary directories by setting the variables.
// A variable that is unset, empty or not an absolute path is ignored, as the
// XDG specification asks. None of these functions creates a folder.

#include <filesystem>
#include <optional>

namespace kx::platform {

/// The user's home folder: $HOME, else the password database entry.
std::optional<std::filesystem::path> home_dir();
/// $XDG_CONFIG_HOME, else ~/.config. Stands for Roaming AppData.
std::optional<std::filesystem::path> config_dir();
/// $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> cache_dir();
/// $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> data_dir();
/// $XDG_RUNTIME_DIR; there is no fallback (the folder must be private to the
/// user, which only the session manager guarantees).
std::optional<std::filesystem::path> runtime_dir();
/// $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR line of
/// <config>/user-dirs.dirs, else ~/Documents.
std::optional<std::filesystem::path> documents_dir();

}  // namespace kx::platform
