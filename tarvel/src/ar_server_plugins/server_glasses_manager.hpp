#pragma once
// Server-mode glasses coupling: sends the engine's FusionCommands to the
// bridge thread, remaps every orientation through the persisted IMU
// configuration before the pose outputs see it, hands every other glasses
// event to the control application, and turns console commands into
// bridge commands.

#include "ar_bridge/ar_bridge.hpp"
#include "ar_server_plugins/cli_command.hpp"
#include "common_qor/imu_config.hpp"
#include "engine/app.hpp"
#include "ipc_messages/messages.hpp"
#include "persistent/persistent.hpp"

namespace tarvel::ar_server_plugins {

using ImuConfigValue = kx::persistent::Persistent<kx::common_qor::ImuConfig>;

void glasses_event_system(kx::engine::MessageWriter<kx::ar_driver_utils::events::FusionEvent> events,
                          kx::engine::MessageReader<kx::ar_driver_utils::events::FusionCommand> commands,
                          kx::engine::MessageWriter<kx::ipc::ClientMessage> client,
                          kx::engine::ResMut<kx::ar_bridge::ArBridge> bridge,
                          kx::engine::ResMut<ImuConfigValue> imu_config);

void handle_cli_commands(kx::engine::MessageReader<CliCommand> cli,
                         kx::engine::MessageWriter<kx::ar_driver_utils::events::FusionCommand> fusion,
                         kx::engine::ResMut<ImuConfigValue> imu_config);

struct ServerGlassesManager {
  void build(kx::engine::App& app) const;
};

/// The stdin command listener of a pose server started by hand.
struct CliCommandHandler {
  kx::Receiver<CliCommand> commands;
};

/// Takes at most one typed command per frame and writes it as a message.
void handle_typed_commands(kx::engine::ResMut<CliCommandHandler> handler,
                           kx::engine::MessageWriter<CliCommand> out);

struct CliCommandHandlerPlugin {
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::ar_server_plugins
