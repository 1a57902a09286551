#pragma once
// Shared resources and message queues of the renderer, registered once in
// both run modes before any system runs; also the single place that names
// each persisted setting's file and default.

#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "ar_drivers/events.hpp"
#include "ar_server_plugins/cli_command.hpp"
#include "common_qor/hotkey_action.hpp"
#include "common_qor/imu_config.hpp"
#include "data/ui_state.hpp"
#include "engine/app.hpp"
#include "engine/entity.hpp"
#include "input_events/bindable_key.hpp"
#include "ipc_messages/messages.hpp"

namespace tarvel::plugins {

/// Runtime state of the workspace (not persisted).
struct AppState {
  std::optional<kx::engine::Entity> selected_entity;
  std::optional<kx::engine::Entity> grabbed_entity;
  std::optional<kx::engine::Entity> camera_entity;
  bool show_screens = true;
  bool recenter_overlay_visible = false;
  bool window_requested = false;
};

/// State of the in-renderer panel (one record, shared with the set-up).
using UiState = kx::tarvel::data::UiState;

/// The last camera movement asked for by the control application.
struct RemoteCameraInput {
  std::array<float, 3> direction{0, 0, 0};
  float arrived_at = 0;  // engine elapsed seconds
};

/// Key changes from the control application's key capture.
struct RemoteKeyboardInput {
  std::vector<std::pair<kx::input_events::BindableKey, bool>> events;  // (key, pressed), in arrival order
  std::unordered_set<kx::input_events::BindableKey> held;
};

/// One global hotkey action, from a hotkey, the control application or a gesture.
struct HotKeyEvent {
  kx::common_qor::HotKeyAction action = kx::common_qor::HotKeyAction::BackToZiVivaz;
};

struct ResourceRegisterPlugin {
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::plugins
