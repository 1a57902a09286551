#include "plugins/glasses_bridge.hpp"

#include <cstdio>
#include <string>

#include "base/debug.hpp"

namespace tarvel::plugins {

void send_fusion_commands(kx::ar_bridge::ArBridge& bridge,
                          kx::engine::MessageReader<kx::ar_driver_utils::events::FusionCommand>& commands) {
  // Commands left over from an earlier step go before the new ones.
  bridge.flush_commands();
  for (const auto& command : commands.read()) {
    std::string line = "Sending fusion command: " + kx::debug(command) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    bridge.send_command(command);
  }
}

}  // namespace tarvel::plugins
