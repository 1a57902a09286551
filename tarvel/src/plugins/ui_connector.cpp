#include "plugins/ui_connector.hpp"

#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "base/fatal.hpp"
#include "base/print_line.hpp"
#include "common_qor/json/json.hpp"
#include "common_qor/socket_name.hpp"
#include "platform_socket/unix_socket.hpp"
#include "plugins/ui_triggers.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
namespace sm = kx::ipc::server_message;
namespace cm = kx::ipc::client_message;

using kx::print_line;

/// Writes one message as a line; a failed write loses the message only.
void write_frame(kx::platform::UnixStream& stream, const ClientMessage& message) {
  std::string line = kx::json::to_string(message);
  line.push_back('\n');
  if (auto sent = stream.send_all(line); !sent) print_line("Failed to write to socket: " + sent.error());
}

std::string byte_list(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

}  // namespace

std::vector<ServerMessage> parse_ui_lines(const std::vector<std::string>& lines) {
  std::vector<ServerMessage> out;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    auto message = kx::json::from_str<ServerMessage>(line);
    if (!message) {
      print_line(fmt::format("Got invalid message (parse error: {}): {}", message.error().to_string(), byte_list(line)));
      continue;
    }
    print_line("Got message: " + kx::debug(*message));
    out.push_back(std::move(*message));
  }
  return out;
}

void ui_socket_thread(kx::Receiver<ClientMessage> outgoing, std::shared_ptr<SharedList<ServerMessage>> received,
                      std::shared_ptr<SharedList<ClientMessage>> pending, Waker wake, std::stop_token stop) {
  kx::set_thread_name("ui-socket");
  auto path = kx::common_qor::socket_name();
  if (!path) {
    print_line("Failed to get socket name: " + path.error());
    return;
  }
  auto connected = kx::platform::UnixStream::connect(*path);
  if (!connected) {
    print_line("Failed to connect to socket: " + connected.error());
    return;
  }
  kx::platform::UnixStream stream = std::move(*connected);
  print_line("Successfully connected to UI socket.");
  {
    std::lock_guard lock(pending->mutex);
    for (const auto& message : pending->items) write_frame(stream, message);
    pending->items.clear();
  }

  kx::platform::LineFramer framer(kMaxUiLine);
  std::string buffer;
  std::vector<std::string> lines;
  for (;;) {
    if (stop.stop_requested()) return;
    if (auto next = outgoing.try_recv()) {
      write_frame(stream, *next);
      continue;
    }
    buffer.clear();
    auto n = stream.read_some(buffer, std::chrono::milliseconds(10));
    if (!n) {
      print_line("Failed to read from socket: " + n.error());
      break;
    }
    if (*n == 0) {
      // Nothing yet, or the control application went away (closed its end,
      // or reset the connection): keep polling, as a broken pipe is polled
      // without end.
      if (stream.closed()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    lines.clear();
    framer.feed(buffer, lines);
    if (auto dropped = framer.take_dropped())
      print_line(fmt::format("Got invalid message (longer than {} bytes), dropped {} line(s)", kMaxUiLine, dropped));
    auto messages = parse_ui_lines(lines);
    if (!messages.empty()) {
      std::lock_guard lock(received->mutex);
      for (auto& m : messages) received->items.push_back(std::move(m));
    }
    if (!messages.empty()) wake.wake();
  }
  {
    std::lock_guard lock(received->mutex);
    received->items.push_back(sm::Exit{});
  }
  print_line("Disconnected from UI socket.");
  wake.wake();
}

bool is_started_from_server(Res<data::ZiVivazArgs> args) { return args->connect_ui; }

bool socket_is_disconnected(Res<LocalSocket> socket) { return !socket->sender.has_value(); }

void try_connect_system(ResMut<LocalSocket> socket, ResMut<ConnectionTimer> timer, Res<Time> time, Res<Waker> waker) {
  timer->timer.tick(time->delta());
  if (!timer->timer.just_finished()) return;
  print_line("Attempting to connect to UI socket...");
  auto [tx, rx] = kx::unbounded<ClientMessage>();
  socket->sender = std::move(tx);
  try {
    std::thread(ui_socket_thread, std::move(rx), socket->received, socket->pending, *waker, std::stop_token{})
        .detach();
  } catch (const std::system_error&) {
    kx::fatal("failed to spawn thread");
  }
}

void listen_stream(Res<LocalSocket> socket, MessageWriter<ServerMessage> out) {
  std::lock_guard lock(socket->received->mutex);
  for (auto& m : socket->received->items) out.write(std::move(m));
  socket->received->items.clear();
}

void write_stream(ResMut<LocalSocket> socket, MessageReader<ClientMessage> in) {
  for (const ClientMessage& message : in.read()) {
    if (socket->sender) {
      if (socket->sender->send(message)) continue;
      // The socket thread has ended: this message is lost, and the ones
      // after it wait in the pending list for the next connection.
      print_line("Failed to send message to socket: SendError { .. }");
      socket->sender.reset();
      continue;
    }
    std::lock_guard lock(socket->pending->mutex);
    auto& list = socket->pending->items;
    if (std::find(list.begin(), list.end(), message) != list.end()) continue;
    print_line("Socket is not connected, adding message to pending messages");
    list.push_back(message);
  }
}

void send_glasses_settings_changed(const MessageWriter<ClientMessage>& out, const AppSettingsValue& app_settings,
                                   const GlassStateValue& glass_state) {
  const auto& g = glass_state.get();
  out.write(cm::GlassesSettingsChanged{kx::ipc::GlassesSettingsState{
      app_settings.get().camera_fov_angle, g.pause_3dof, g.glasses_sensitivity, g.yaw_sensitivity,
      g.pitch_sensitivity, g.roll_sensitivity}});
}

void apply_glasses_settings_update(const kx::ipc::GlassesSettingsUpdate& u, Commands& commands,
                                   GlassStateValue* glass_state) {
  if (u.camera_fov) commands.trigger(UpdateCameraFovTrigger{*u.camera_fov});
  if (!glass_state) return;
  if (!u.pause_3dof && !u.glasses_sensitivity && !u.yaw_sensitivity && !u.pitch_sensitivity && !u.roll_sensitivity)
    return;
  auto& g = glass_state->get_mut();
  if (u.pause_3dof) g.pause_3dof = *u.pause_3dof;
  if (u.glasses_sensitivity) {
    g.glasses_sensitivity = *u.glasses_sensitivity;
    g.yaw_sensitivity = g.pitch_sensitivity = g.roll_sensitivity = *u.glasses_sensitivity;
  }
  if (u.yaw_sensitivity) g.yaw_sensitivity = *u.yaw_sensitivity;
  if (u.pitch_sensitivity) g.pitch_sensitivity = *u.pitch_sensitivity;
  if (u.roll_sensitivity) g.roll_sensitivity = *u.roll_sensitivity;
  (void)glass_state->persist();  // a failed save logs itself; the change stays in memory
}

void handle_events(Res<Time> time, MessageWriter<AppExit> exit, MessageReader<ServerMessage> messages,
                   MessageWriter<ClientMessage> client, Commands commands,
                   MessageWriter<kx::ar_driver_utils::events::FusionCommand> fusion, ResMut<ImuConfigValue> imu_config,
                   MessageWriter<HotKeyEvent> hotkeys, ResMut<RemoteCameraInput> camera,
                   ResMut<RemoteKeyboardInput> keyboard, Res<AppSettingsValue> app_settings,
                   Option<ResMut<GlassStateValue>> glass_state, Query<Window, With<PrimaryWindow>> primary_windows) {
  namespace fc = kx::ar_driver_utils::events::fusion_command;
  for (const ServerMessage& message : messages.read()) {
    std::visit(
        [&](const auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, sm::Ping>) {
            client.write(cm::Pong{});
          } else if constexpr (std::is_same_v<M, sm::Pong>) {
          } else if constexpr (std::is_same_v<M, sm::Exit>) {
            exit.write(AppExit::success());
          } else if constexpr (std::is_same_v<M, sm::MoveMouseToZiVivaz>) {
            // Needs exactly one primary window: none in server mode, none
            // before the workspace window opened.
            if (Window* window = primary_windows.single()) {
              window->set_cursor_position(glm::vec2(static_cast<float>(window->resolution.physical_width) / 2.0f,
                                                    static_cast<float>(window->resolution.physical_height) / 2.0f));
              window->focused = true;
            }
          } else if constexpr (std::is_same_v<M, sm::Activate>) {
            commands.trigger(ActivateMonitorTrigger{{m.window}});
          } else if constexpr (std::is_same_v<M, sm::Deactivate>) {
            commands.trigger(DeactivateMonitorTrigger{m.window});
          } else if constexpr (std::is_same_v<M, sm::ShowPopup>) {
            commands.trigger(ShowPopupTrigger{m.text});
          } else if constexpr (std::is_same_v<M, sm::StartCalibration>) {
            print_line("Server requested calibration");
            fusion.write(fc::StartCalibration{});
          } else if constexpr (std::is_same_v<M, sm::GlassesCommand>) {
            fusion.write(m.command);
          } else if constexpr (std::is_same_v<M, sm::ReloadImuConfig>) {
            (void)imu_config->reload();  // a failed reload logs itself and keeps the value
          } else if constexpr (std::is_same_v<M, sm::HotKeyAction>) {
            hotkeys.write(HotKeyEvent{m.action});
          } else if constexpr (std::is_same_v<M, sm::HandData>) {
            print_line("Got hand data: " + kx::debug(m.hands));
          } else if constexpr (std::is_same_v<M, sm::CameraMoveInput>) {
            camera->direction = {m.x, m.y, m.z};
            camera->arrived_at = time->elapsed_secs();
          } else if constexpr (std::is_same_v<M, sm::ZoomOutCamera>) {
            commands.trigger(ZoomOutCameraTrigger{});
          } else if constexpr (std::is_same_v<M, sm::SyncDisplayPositions>) {
            commands.trigger(SyncDisplayPositionsTrigger{});
          } else if constexpr (std::is_same_v<M, sm::UpdateGlassesSettings>) {
            apply_glasses_settings_update(m.update, commands, glass_state.get());
          } else if constexpr (std::is_same_v<M, sm::SyncGlassesSettings>) {
            if (glass_state) send_glasses_settings_changed(client, *app_settings, *glass_state);
          } else if constexpr (std::is_same_v<M, sm::KeyboardInput>) {
            auto key = kx::input_events::bindable_key_from_name(m.key);
            if (!key) {
              print_line("Unknown remote keyboard key: " + m.key);
              return;
            }
            if (m.pressed) {
              if (!keyboard->held.insert(*key).second) return;
            } else {
              if (keyboard->held.erase(*key) == 0) return;
            }
            keyboard->events.emplace_back(*key, m.pressed);
          }
        },
        message);
  }
}

void UiConnectorPlugin::build(App& app) const {
  app.insert_resource(LocalSocket{});
  app.insert_resource(ConnectionTimer{});
  app.add_systems(Schedule::Update,
                  system(try_connect_system).run_if(is_started_from_server).run_if(socket_is_disconnected));
  app.add_systems(Schedule::Update, group(listen_stream, write_stream, handle_events));
}

}  // namespace tarvel::plugins
