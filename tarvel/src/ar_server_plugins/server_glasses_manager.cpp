#include "ar_server_plugins/server_glasses_manager.hpp"

#include <cstdio>
#include <thread>

#include "ar_server_plugins/pose_wire.hpp"
#include "base/debug.hpp"
#include "base/fatal.hpp"
#include "base/print_line.hpp"
#include "plugins/glasses_bridge.hpp"

namespace tarvel::ar_server_plugins {
namespace {

using namespace kx::engine;
namespace ev = kx::ar_driver_utils::events;
namespace fe = ev::fusion_event;
namespace fc = ev::fusion_command;

using kx::print_line;

}  // namespace

void glasses_event_system(MessageWriter<ev::FusionEvent> events, MessageReader<ev::FusionCommand> commands,
                          MessageWriter<kx::ipc::ClientMessage> client, ResMut<kx::ar_bridge::ArBridge> bridge,
                          ResMut<ImuConfigValue> imu_config) {
  plugins::exchange_with_bridge(*bridge, commands, [&](ev::FusionEvent event) {
    if (auto* imu = std::get_if<fe::UpdateImu>(&event)) {
      const auto& o = imu->orientation;
      const Quat mapped = map_axis(Quat{o[0], o[1], o[2], o[3]}, imu_config->get());
      events.write(fe::UpdateImu{{mapped.x, mapped.y, mapped.z, mapped.w}, imu->position});
    } else {
      client.write(kx::ipc::client_message::GlassesFusionEvent{std::move(event)});
    }
    return true;
  });
}

void handle_cli_commands(MessageReader<CliCommand> cli, MessageWriter<ev::FusionCommand> fusion,
                         ResMut<ImuConfigValue> imu_config) {
  for (CliCommand command : cli.read()) {
    print_line("Received CLI command: " + std::string(kx::enum_name(command)));
    switch (command) {
      case CliCommand::Recenter: fusion.write(fc::Recenter{}); break;
      case CliCommand::ResetPose: fusion.write(fc::ResetPose{std::nullopt}); break;
      case CliCommand::Calibrate: fusion.write(fc::StartCalibration{}); break;
      case CliCommand::ReloadImuConfig: (void)imu_config->reload(); break;
    }
  }
}

void ServerGlassesManager::build(App& app) const {
  app.add_systems(Schedule::FixedPreUpdate, glasses_event_system);
  app.add_systems(Schedule::Update, handle_cli_commands);
}

void handle_typed_commands(ResMut<CliCommandHandler> handler, MessageWriter<CliCommand> out) {
  if (auto command = handler->commands.try_recv()) out.write(*command);
}

void CliCommandHandlerPlugin::build(App& app) const {
  app.add_systems(Schedule::Startup, [](Commands commands, Res<Waker> waker) {
    auto [tx, rx] = kx::unbounded<CliCommand>();
    commands.insert_resource(CliCommandHandler{std::move(rx)});
    try {
      // The listener blocks on standard input for the whole run; it ends at
      // the end of input or once the engine side is gone.
      std::thread([tx = std::move(tx), waker = *waker]() mutable {
        run_cli_listener(stdin, stdout, std::move(tx), [&waker] { waker.wake(); });
      }).detach();
    } catch (const std::system_error&) {
      kx::fatal("failed to spawn thread");
    }
  });
  app.add_systems(Schedule::Update, system(handle_typed_commands).run_if(resource_exists<CliCommandHandler>()));
}

}  // namespace tarvel::ar_server_plugins
