#pragma once
// Orderly exit: console signals become the app-exit message, and the first
// exit message stops the captures, the camera workers and the glasses bridge
// before the process ends.

#include <atomic>

#include "ar_bridge/ar_bridge.hpp"
#include "engine/app.hpp"
#include "plugins/passthrough_camera_state.hpp"

namespace tarvel::plugins {

/// Raised by the console-signal routine, taken by `request_app_exit_on_signal`.
std::atomic<bool>& exit_signal_flag();
/// Set the first time `prepare_app_exit` acts.
std::atomic<bool>& exit_prepared();

void request_app_exit_on_signal(kx::engine::MessageWriter<kx::engine::AppExit> exit);
void prepare_app_exit(kx::engine::MessageReader<kx::engine::AppExit> exits,
                      kx::engine::Option<kx::engine::ResMut<kx::ar_bridge::ArBridge>> bridge,
                      kx::engine::Option<kx::engine::ResMut<PassthroughCameraState>> passthrough);

struct ShutdownPlugin {
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::plugins
