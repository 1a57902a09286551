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

#include <string>
#include <string_view>

#include "common_qor/display_setup.hpp"
#include "persistent/create_or_reset.hpp"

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

/// The persisted value `name` in the storage folder, created or, when its
/// file cannot be loaded, started afresh from the default (see
/// persistent::create_or_reset for the lines printed and the stop message).
/// Never fails.
template <persistent::JsonStorable R>
persistent::Persistent<R> create_persistent(std::string_view name, R default_value) {
  return persistent::create_or_reset(storage_dir(), name, std::move(default_value));
}

/// The saved display setups ("ar_space_display_setups"), with no setups as
/// the default; created or reset like every settings value. This is
/// `ZiVivazDisplaySetup::load` of the renderer's start-up.
persistent::Persistent<common_qor::ZiVivazDisplaySetup> load_display_setups();

}  // namespace kx::storage_manager
