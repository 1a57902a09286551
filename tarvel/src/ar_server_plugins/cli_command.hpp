#pragma once
// Commands typed on the console of a pose server started by hand.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/describe.hpp"

namespace tarvel::ar_server_plugins {

enum class CliCommand { Recenter, ResetPose, Calibrate, ReloadImuConfig };
KX_ENUM(CliCommand, Recenter, ResetPose, Calibrate, ReloadImuConfig)

/// What one typed line (already trimmed) asks for: a command, or a text to
/// print (help, or the unknown-command line), never both.
struct CliLineResult {
  std::optional<CliCommand> command;
  std::string reply;
};
CliLineResult interpret_cli_line(std::string_view trimmed);

/// The listener loop: prints the banner, then prompts, reads and interprets
/// lines until the input ends, a read or flush fails, or nobody takes the
/// commands any more. Never spins: every pass blocks on a read.
/// `on_command` runs after each command sent (to wake the frame loop).
void run_cli_listener(std::FILE* in, std::FILE* out, kx::Sender<CliCommand> commands,
                      const std::function<void()>& on_command = {});

}  // namespace tarvel::ar_server_plugins
