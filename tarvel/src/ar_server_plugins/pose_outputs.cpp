#include "ar_server_plugins/pose_outputs.hpp"

#include "ar_drivers/remote.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "ipc_messages/messages.hpp"

namespace tarvel::ar_server_plugins {
namespace {

using kx::engine::MessageReader;
using kx::engine::MessageWriter;
using kx::engine::Res;
using kx::engine::ResMut;
using kx::engine::Schedule;
namespace fe = kx::ar_driver_utils::events::fusion_event;

constexpr std::string_view kUdpLog = "tarvel::ar_server_plugins::server_udp_handler";
constexpr std::string_view kMonadoLog = "tarvel::ar_server_plugins::server_monado";

Quat orientation_of(const fe::UpdateImu& u) {
  return {u.orientation[0], u.orientation[1], u.orientation[2], u.orientation[3]};
}
std::optional<Vec3> position_of(const fe::UpdateImu& u) {
  if (!u.position) return std::nullopt;
  return Vec3{(*u.position)[0], (*u.position)[1], (*u.position)[2]};
}

/// Calls f for every UpdateImu among the unread events.
template <class F>
void for_each_pose(MessageReader<FusionEvent>& events, F&& f) {
  for (const auto& event : events.read())
    if (const auto* u = std::get_if<fe::UpdateImu>(&event)) f(*u);
}

}  // namespace

SocketAddress target_address(const data::NetworkConfig& config) {
  auto address = parse_socket_address(config.host, config.port);
  if (!address) kx::fatal(fmt::format("Invalid host address: {}", address.error()));
  return *address;
}

// --- OpenTrack UDP ---------------------------------------------------------

void udp_server_event_system(MessageReader<FusionEvent> events, ResMut<UdpBroadcast> udp) {
  for_each_pose(events, [&](const fe::UpdateImu& u) {
    if (udp->reaches_own_source) return;
    if (!udp->socket) {
      auto socket = UdpPoseSocket::open();
      if (!socket) {
        if (socket.error().step == UdpPoseSocket::OpenStep::Bind)
          KX_ERROR(kUdpLog, "Failed to bind UDP socket: {}", socket.error().message);
        else
          KX_ERROR(kUdpLog, "Failed to set UDP write timeout: {}", socket.error().message);
        return;
      }
      KX_INFO(kUdpLog, "OpenTrack UDP initialized, target: {}", udp->target.to_string());
      udp->socket = std::move(*socket);
    }
    const auto& o = u.orientation;
    std::optional<glm::vec3> position;
    if (u.position) position = glm::vec3((*u.position)[0], (*u.position)[1], (*u.position)[2]);
    const auto datagram = kx::ar_drivers::encode_opentrack_pose(glm::quat(o[3], o[0], o[1], o[2]), position);
    (void)udp->socket->send_to(udp->target, datagram);  // a lost datagram is not reported
  });
}

void ServerUdpHandler::build(kx::engine::App& app) const {
  const SocketAddress target = target_address(network_config);
  const bool loop =
      remote_source && kx::ar_drivers::reaches_remote_source(*remote_source, target.get(), target.length);
  app.insert_resource(UdpBroadcast{target, std::nullopt, loop});
  app.add_systems(Schedule::FixedPreUpdate, udp_server_event_system);
  if (!loop) return;
  const std::string text = fmt::format(
      "The UDP pose output to {} would come back in as head pose through the remote pose source on {}; "
      "it is not sent. Give one of them another port.",
      target.to_string(), *remote_source);
  KX_ERROR(kUdpLog, "{}", text);
  app.add_message<kx::ipc::ClientMessage>();
  app.add_systems(Schedule::Startup, [text](MessageWriter<kx::ipc::ClientMessage> client) {
    client.write(kx::ipc::client_message::GlassesFusionEvent{fe::Error{text}});
  });
}

// --- WebSocket -------------------------------------------------------------

void web_socket_server_event_system(MessageReader<FusionEvent> events, Res<WebSocketBroadcast> ws) {
  for_each_pose(events, [&](const fe::UpdateImu& u) {
    if (!ws->sender) return;
    const auto frame = encode_websocket_pose(orientation_of(u));
    (void)ws->sender->offer(std::vector<std::uint8_t>(frame.begin(), frame.end()));  // full queue: dropped
  });
}

void ServerWebSocketHandler::build(kx::engine::App& app) const {
  const SocketAddress address = target_address(network_config);
  app.insert_resource(WebSocketBroadcast{std::make_shared<WebSocketServer>(address), address});
  app.add_systems(Schedule::FixedPreUpdate, web_socket_server_event_system);
}

// --- Monado ----------------------------------------------------------------

void monado_server_event_system(MessageReader<FusionEvent> events, ResMut<MonadoBroadcast> monado) {
  for_each_pose(events, [&](const fe::UpdateImu& u) {
    if (!monado->stream) {
      auto stream = MonadoStream::connect(monado->target);
      if (!stream) {
        // A refused connection is tried again at the next pose, silently.
        if (stream.error().step == MonadoStream::ConnectStep::Timeout)
          KX_ERROR(kMonadoLog, "Failed to set Monado write timeout: {}", stream.error().message);
        return;
      }
      KX_INFO(kMonadoLog, "Monado initialized, target: {}", monado->target.to_string());
      monado->stream = std::move(*stream);
    }
    const auto packet = encode_monado_packet(orientation_of(u), position_of(u));
    (void)monado->stream->write(packet);  // a failed write keeps the stream
  });
}

void ServerMonado::build(kx::engine::App& app) const {
  app.insert_resource(MonadoBroadcast{target_address(network_config), std::nullopt});
  app.add_systems(Schedule::FixedPreUpdate, monado_server_event_system);
}

// --- Mouse -----------------------------------------------------------------

void mouse_server_event_system(MessageReader<FusionEvent> events, ResMut<MouseEventHandler> mouse) {
  for_each_pose(events, [&](const fe::UpdateImu& u) {
    const Quat q = orientation_of(u);
    if (mouse->previous) {
      auto [dx, dy] = mouse_delta(*mouse->previous, q, mouse->sensitivity, mouse->invert);
      if ((dx != 0 || dy != 0) && !mouse->use_hid_driver && mouse->input) {
        std::lock_guard lock(*mouse->input_mutex);
        (void)mouse->input->move_mouse_relative(dx, dy);  // a failed move is ignored
      }
    }
    mouse->previous = q;
  });
}

void ServerMouseHandler::build(kx::engine::App& app) const {
  MouseEventHandler handler;
  handler.sensitivity = sensitivity;
  handler.use_hid_driver = use_hid_driver;
  handler.invert = invert;
  if (!use_hid_driver) {
    auto made = make_input ? make_input() : kx::platform::XTestInputSim::create().map([](auto sim) {
      return std::unique_ptr<kx::platform::InputSim>(std::move(sim));
    });
    if (!made) kx::fatal(fmt::format("failed to create the input simulation: {}", made.error()));
    handler.input = std::move(*made);
    handler.input_mutex = std::make_shared<std::mutex>();
  }
  app.insert_resource(std::move(handler));
  app.add_systems(Schedule::FixedPreUpdate, mouse_server_event_system);
}

}  // namespace tarvel::ar_server_plugins
