#include "ar_server_plugins/cli_command.hpp"

#include <cerrno>
#include <cstring>

#include "base/text.hpp"

namespace tarvel::ar_server_plugins {

CliLineResult interpret_cli_line(std::string_view line) {
  if (line == "r") return {CliCommand::Recenter, {}};
  if (line == "rp") return {CliCommand::ResetPose, {}};
  if (line == "c") return {CliCommand::Calibrate, {}};
  if (line == "ri") return {CliCommand::ReloadImuConfig, {}};
  if (line == "help") return {std::nullopt, "Available commands: r, rp, c, help\n"};
  return {std::nullopt, "Unknown command: " + std::string(line) + "\n"};
}

void run_cli_listener(std::FILE* in, std::FILE* out, kx::Sender<CliCommand> commands,
                      const std::function<void()>& on_command) {
  std::fputs("Starting CLI command listener\n r: recenter, c: calibrate, help: show commands\n", out);
  std::string line;
  for (;;) {
    std::fputs("> ", out);
    if (std::fflush(out) != 0) {
      std::fprintf(stderr, "Failed to flush stdout: %s\n", std::strerror(errno));
      return;
    }
    line.clear();
    int c;
    // Lines are read whole; an overlong line is read to its end but only
    // its first part is kept (no command is that long anyway).
    while ((c = std::fgetc(in)) != EOF && c != '\n')
      if (line.size() < 4096) line.push_back(static_cast<char>(c));
    if (c == EOF) {
      if (std::ferror(in)) std::fprintf(stderr, "Failed to read line: %s\n", std::strerror(errno));
      if (line.empty()) return;  // end of input: nothing more will come
    }
    auto result = interpret_cli_line(kx::trim(line));
    if (result.command) {
      if (!commands.send(*result.command)) return;  // the engine is gone
      if (on_command) on_command();
    } else {
      std::fputs(result.reply.c_str(), out);
    }
    if (c == EOF) return;
  }
}

}  // namespace tarvel::ar_server_plugins
