#pragma once
// The UI link: the renderer's client end of the control application's local
// socket, one compact JSON message per line, and the dispatch of the
// control application's messages.
//
// All socket traffic happens on a socket thread; engine systems only move
// messages between the engine and two mutex-guarded lists and a channel.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/channel.hpp"
#include "cli/ar_space_args.hpp"
#include "common_qor/imu_config.hpp"
#include "data/app_settings.hpp"
#include "data/glass_state.hpp"
#include "engine/app.hpp"
#include "engine/time.hpp"
#include "engine/window.hpp"
#include "ipc_messages/messages.hpp"
#include "persistent/persistent.hpp"
#include "plugins/resource_register.hpp"

namespace tarvel::plugins {

using kx::ipc::ClientMessage;
using kx::ipc::ServerMessage;

/// A list shared between the engine and the socket thread.
template <class T>
struct SharedList {
  std::mutex mutex;
  std::vector<T> items;  // guarded by mutex
};

/// Longest line accepted from the control application.
inline constexpr std::size_t kMaxUiLine = 64 * 1024;

struct LocalSocket {
  /// Present from the start of a connection attempt until a send into it fails.
  std::optional<kx::Sender<ClientMessage>> sender;
  std::shared_ptr<SharedList<ServerMessage>> received = std::make_shared<SharedList<ServerMessage>>();
  std::shared_ptr<SharedList<ClientMessage>> pending = std::make_shared<SharedList<ClientMessage>>();
};

struct ConnectionTimer {
  kx::engine::Timer timer{std::chrono::seconds(2), kx::engine::TimerMode::Repeating};
};

/// One connection's socket thread: connects, sends the pending list, then
/// alternates between sending queued messages and reading lines. `wake`
/// is called after each received message so the frame loop picks it up.
/// The link never ends by itself: a control application that went away is
/// polled on without end; only a read error of another kind ends it (with
/// `Exit` for the engine). `stop` ends it quietly (tests; the renderer's
/// threads run detached until the process ends).
void ui_socket_thread(kx::Receiver<ClientMessage> outgoing, std::shared_ptr<SharedList<ServerMessage>> received,
                      std::shared_ptr<SharedList<ClientMessage>> pending, kx::engine::Waker wake,
                      std::stop_token stop = {});

/// Handles the lines that arrived in `buffer`-sized pieces; exposed for tests.
/// Returns the messages read; prints what the link prints for each line.
std::vector<ServerMessage> parse_ui_lines(const std::vector<std::string>& lines);

bool is_started_from_server(kx::engine::Res<data::ZiVivazArgs> args);
bool socket_is_disconnected(kx::engine::Res<LocalSocket> socket);

void try_connect_system(kx::engine::ResMut<LocalSocket> socket, kx::engine::ResMut<ConnectionTimer> timer,
                        kx::engine::Res<kx::engine::Time> time, kx::engine::Res<kx::engine::Waker> waker);
void listen_stream(kx::engine::Res<LocalSocket> socket, kx::engine::MessageWriter<ServerMessage> out);
void write_stream(kx::engine::ResMut<LocalSocket> socket, kx::engine::MessageReader<ClientMessage> in);

using ImuConfigValue = kx::persistent::Persistent<kx::common_qor::ImuConfig>;
using AppSettingsValue = kx::persistent::Persistent<kx::tarvel::data::AppSettings>;
using GlassStateValue = kx::persistent::Persistent<kx::tarvel::data::GlassState>;

/// Acts on each new message of the control application.
void handle_events(kx::engine::Res<kx::engine::Time> time, kx::engine::MessageWriter<kx::engine::AppExit> exit,
                   kx::engine::MessageReader<ServerMessage> messages, kx::engine::MessageWriter<ClientMessage> client,
                   kx::engine::Commands commands,
                   kx::engine::MessageWriter<kx::ar_driver_utils::events::FusionCommand> fusion,
                   kx::engine::ResMut<ImuConfigValue> imu_config, kx::engine::MessageWriter<HotKeyEvent> hotkeys,
                   kx::engine::ResMut<RemoteCameraInput> camera, kx::engine::ResMut<RemoteKeyboardInput> keyboard,
                   kx::engine::Res<AppSettingsValue> app_settings,
                   kx::engine::Option<kx::engine::ResMut<GlassStateValue>> glass_state,
                   kx::engine::Query<kx::engine::Window, kx::engine::With<kx::engine::PrimaryWindow>> primary_windows);

void apply_glasses_settings_update(const kx::ipc::GlassesSettingsUpdate& update, kx::engine::Commands& commands,
                                   GlassStateValue* glass_state);
void send_glasses_settings_changed(const kx::engine::MessageWriter<ClientMessage>& out,
                                   const AppSettingsValue& app_settings, const GlassStateValue& glass_state);

struct UiConnectorPlugin {
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::plugins
