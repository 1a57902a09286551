#pragma once
// The start record the control application hands the renderer as the text
// of `--json`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ar_drivers/config.hpp"
#include "base/describe.hpp"
#include "common_qor/rendering_window.hpp"

namespace kx::common_qor {

/// One immersive environment: `name` keys its stored placement, `path` is
/// its scene file.
struct ImmersiveAsset {
  std::string name;
  std::string path;
  bool operator==(const ImmersiveAsset&) const = default;
};
KX_RECORD(ImmersiveAsset, KX_FIELD(name), KX_FIELD(path))

/// The workspace start record. The default value is what the renderer uses
/// when `--json` is absent or unreadable.
struct CliArgs {
  /// The display that carries the glasses' picture; none: the first monitor.
  std::optional<RenderingWindow> monitor;
  /// The glasses to connect when `--ar-device-type` names none.
  std::optional<ar_drivers::ArDeviceType> ar_device;
  /// Arrange the start screens in a grid of (rows, columns).
  std::optional<std::pair<std::int32_t, std::int32_t>> fixed_row_column;
  std::vector<RenderingWindow> initial_rendering_monitors;
  /// A saved display setup to show at start.
  std::optional<std::string> ar_space_display_setup;
  std::vector<ImmersiveAsset> immersive_assets;
  /// The glasses track the head themselves: no glasses driver is started.
  bool use_native_3dof = false;
  bool operator==(const CliArgs&) const = default;
};
KX_RECORD(CliArgs, KX_FIELD(monitor), KX_FIELD(ar_device), KX_FIELD(fixed_row_column),
          KX_FIELD(initial_rendering_monitors), KX_FIELD(ar_space_display_setup), KX_FIELD(immersive_assets),
          KX_FIELD_DEFAULT(use_native_3dof))

/// The start record of the `--json` text. Absent text: none, nothing
/// printed. Otherwise prints "Parsed CLI Args: " with the record's debug
/// form, or "Failed to parse CLI Args: " with the read error's debug form
/// (message, line and column; none), on standard output.
std::optional<CliArgs> parse_cli_args_arg(std::optional<std::string_view> text);

}  // namespace kx::common_qor
