#pragma once
// Creates a persisted settings value in a folder, and starts the file afresh
// when it cannot be loaded. Shared by the renderer's settings files and the
// glasses calibration files.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "persistent/file_name.hpp"
#include "persistent/persistent.hpp"

namespace kx::persistent {

namespace detail {
/// Writes one line to standard output and flushes it.
void print_line(std::string_view line);
/// Deletes a file (not a folder); true when it was deleted.
bool delete_file(const std::filesystem::path& path);
}  // namespace detail

/// The value `name` in "<folder>/<name>.json" (the file name made safe with
/// `file_in_folder`), pretty JSON, read when it is built (or the default
/// written), revertible, never reverted automatically.
///
/// A file that cannot be loaded is reported on standard output
/// ("Failed to load persistent data: <error>"), deleted ("Deleted Persistent
/// file: ()", only when the deletion succeeded) and the value built again,
/// which writes the default. Never fails: when the second build fails too,
/// the program stops with "failed to initialize persistent data: <error debug
/// form>".
template <JsonStorable R>
Persistent<R> create_or_reset(const std::filesystem::path& folder, std::string_view name, R default_value) {
  const std::filesystem::path path = file_in_folder(folder, fmt::format("{}.json", name));
  auto build = [&](R default_copy) {
    return Persistent<R>::builder()
        .name(name)
        .format(StorageFormat::JsonPretty)
        .path(path)
        .default_value(std::move(default_copy))
        // Settings are reset to their defaults through `revert` (key
        // bindings, hotkeys), which needs the default kept.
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

}  // namespace kx::persistent
