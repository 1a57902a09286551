#pragma once
// The glasses managers' exchange with the bridge thread, one call per fixed
// step in both run modes.
//
// The bridge thread serves commands only between two driver reads, and it
// stops reading while it waits on a full event channel. So the engine never
// waits on it: events are taken first (at most one channel's worth, which
// also frees a waiting thread), then commands are queued and sent as far as
// the command channel takes them; the rest go out at a later step, in order.

#include <utility>

#include "ar_bridge/ar_bridge.hpp"
#include "engine/app.hpp"

namespace tarvel::plugins {

/// Prints "Sending fusion command: " with each new command's debug form and
/// hands it to the bridge; commands that do not fit wait in the bridge's
/// queue. Never waits.
void send_fusion_commands(kx::ar_bridge::ArBridge& bridge,
                          kx::engine::MessageReader<kx::ar_driver_utils::events::FusionCommand>& commands);

/// One fixed step's exchange: the waiting events go to `on_event` (which
/// returns false to leave the rest for the next step), then the commands go
/// to the bridge. Bounded work, never waits.
template <class OnEvent>
void exchange_with_bridge(kx::ar_bridge::ArBridge& bridge,
                          kx::engine::MessageReader<kx::ar_driver_utils::events::FusionCommand>& commands,
                          OnEvent&& on_event) {
  bridge.receive_events(std::forward<OnEvent>(on_event));
  send_fusion_commands(bridge, commands);
}

}  // namespace tarvel::plugins
