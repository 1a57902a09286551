#pragma once
// The renderer's storage folder and its settings files.
//
// Every persisted settings value lives in "<storage folder>/<name>.json". On
// Linux the storage folder is $XDG_CONFIG_HOME/kelmo_xr/storage
// (~/.config/kelmo_xr/storage when the variable is unset); it is computed
// afresh on every call and created by the first save.
//
// `create_persistent` binds a value to its file and recovers from a file that
// cannot be loaded: it prints the error, deletes the file and builds the value
// again from its default. Progress and recovery lines go to standard output.
//
// Thread: no state; any thread may call these.

#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "persistent/persistent.hpp"

namespace kx::storage_manager {

/// The storage folder as text. Stops the program when there is no
/// configuration folder or its path is not valid UTF-8.
std::string storage_dir();

/// "<storage folder>/<name>.json". A name made from outside text (a device's
/// name) always gives a file directly inside the storage folder: separators
/// and control characters in it are replaced (see persistent/file_name.hpp).
std::string storage_file_path(std::string_view name);

/// The key of a pair of glasses: its name with every space (U+0020) replaced
/// by '_', then lower-cased with full Unicode lower-casing. The glasses'
/// settings value is named "glasses_state_" followed by the key.
std::string glasses_key(std::string_view glasses_name);

namespace detail {
void print_line(std::string_view line);
/// Deletes the file; true when it was deleted.
bool delete_file(const std::string& path);
}  // namespace detail

/// The persisted value `name` with pretty JSON in the storage folder: read
/// from its file, or the default written to a new file. A file that cannot be
/// loaded is reported ("Failed to load persistent data: <error>"), deleted
/// ("Deleted Persistent file: ()") and replaced by the default. Never fails:
/// when the second build fails as well, the program stops with
/// "failed to initialize persistent data: <error debug form>".
template <persistent::JsonStorable R>
persistent::Persistent<R> create_persistent(std::string_view name, R default_value) {
  const std::string path = storage_file_path(name);
  auto build = [&](R default_copy) {
    return persistent::Persistent<R>::builder()
        .name(name)
        .format(persistent::StorageFormat::JsonPretty)
        .path(path)
        .default_value(std::move(default_copy))
        // Key bindings and hotkeys are reset to their defaults through
        // `revert`, which needs the default kept.
        .revertible(true)
        .build();
  };
  auto first = build(default_value);
  if (first) return std::move(*first);
  detail::print_line(fmt::format("Failed to load persistent data: {}", first.error()));
  if (detail::delete_file(path)) detail::print_line("Deleted Persistent file: ()");
  auto second = build(std::move(default_value));
  if (!second) kx::fatal(fmt::format("failed to initialize persistent data: {}", second.error().debug()));
  return std::move(*second);
}

}  // namespace kx::storage_manager
