#pragma once
// The four pose outputs of server mode. Each plugin inserts its resource and
// adds one system to the fixed-step pre-update schedule that turns every
// `FusionEvent::UpdateImu` into one pose on its output.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "ar_drivers/events.hpp"
#include "ar_server_plugins/net.hpp"
#include "ar_server_plugins/pose_senders.hpp"
#include "ar_server_plugins/pose_wire.hpp"
#include "ar_server_plugins/websocket_server.hpp"
#include "cli/ar_space_args.hpp"
#include "engine/app.hpp"
#include "platform/input_sim.hpp"

namespace tarvel::ar_server_plugins {

using kx::ar_driver_utils::events::FusionEvent;

/// The target socket address of a network output; a host that is not an IP
/// literal stops the program with "Invalid host address: <reason>".
SocketAddress target_address(const data::NetworkConfig& config);

// --- OpenTrack UDP ---------------------------------------------------------

struct UdpBroadcast {
  SocketAddress target;
  std::optional<UdpPoseSocket> socket;
  /// The target is this renderer's own remote pose source: nothing is sent,
  /// or every pose would come back in as the next head pose.
  bool reaches_own_source = false;
};

void udp_server_event_system(kx::engine::MessageReader<FusionEvent> events, kx::engine::ResMut<UdpBroadcast> udp);

/// The OpenTrack UDP output. When its target is the remote pose source this
/// renderer reads (`remote_source`, the source's "host:port"), the output is
/// not sent; that is logged and told to the control application as the
/// glasses error "The UDP pose output to ... would come back in ...".
struct ServerUdpHandler {
  data::NetworkConfig network_config;
  std::optional<std::string> remote_source = std::nullopt;
  void build(kx::engine::App& app) const;
};

// --- WebSocket -------------------------------------------------------------

struct WebSocketBroadcast {
  /// Present from start-up on; frames are dropped while absent.
  std::shared_ptr<WebSocketServer> sender;
  SocketAddress address;
};

void web_socket_server_event_system(kx::engine::MessageReader<FusionEvent> events,
                                    kx::engine::Res<WebSocketBroadcast> ws);

struct ServerWebSocketHandler {
  data::NetworkConfig network_config;
  void build(kx::engine::App& app) const;
};

// --- Monado ----------------------------------------------------------------

struct MonadoBroadcast {
  SocketAddress target;
  std::optional<MonadoStream> stream;
};

void monado_server_event_system(kx::engine::MessageReader<FusionEvent> events,
                                kx::engine::ResMut<MonadoBroadcast> monado);

struct ServerMonado {
  data::NetworkConfig network_config;
  void build(kx::engine::App& app) const;
};

// --- Mouse -----------------------------------------------------------------

using InputSimFactory = std::function<tl::expected<std::unique_ptr<kx::platform::InputSim>, std::string>()>;

struct MouseEventHandler {
  std::optional<Quat> previous;
  /// Present exactly when use_hid_driver is false.
  std::shared_ptr<std::mutex> input_mutex;
  std::shared_ptr<kx::platform::InputSim> input;  // guarded by *input_mutex
  float sensitivity = 2000.0f;
  bool use_hid_driver = false;
  bool invert = false;
};

void mouse_server_event_system(kx::engine::MessageReader<FusionEvent> events,
                               kx::engine::ResMut<MouseEventHandler> mouse);

struct ServerMouseHandler {
  float sensitivity = 2000.0f;
  bool invert = false;
  bool use_hid_driver = false;
  /// How the input-simulation instance is made; XTest unless a test gives a fake.
  InputSimFactory make_input;
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::ar_server_plugins
