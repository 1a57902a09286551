#pragma once
// Global hotkeys and mouse shortcuts: key combinations and mouse buttons
// pressed anywhere on the desktop, also while the renderer has no focus,
// matched against the persisted `GlobalHotKeys` and carried out as
// `HotKeyEvent`s.
//
// A listener thread runs the input hooks and hands each key and button
// change to the engine through a bounded queue; when the engine does not
// keep up, further changes are dropped and counted (and the count logged),
// so the hook thread never waits and nothing grows without bound.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "base/channel.hpp"
#include "data/glass_state.hpp"
#include "data/global_hotkeys.hpp"
#include "engine/app.hpp"
#include "engine/system.hpp"
#include "input_events/hooks.hpp"
#include "input_events/input_event.hpp"
#include "ipc_messages/messages.hpp"
#include "persistent/persistent.hpp"
#include "plugins/resource_register.hpp"
#include "plugins/workspace_input.hpp"

namespace tarvel::plugins {

using GlobalHotKeysValue = kx::persistent::Persistent<kx::tarvel::data::GlobalHotKeys>;
using GlassStateValue = kx::persistent::Persistent<kx::tarvel::data::GlassState>;

/// One key or button going down or up, from the listener thread.
struct HotkeyInput {
  bool released = false;
  std::variant<kx::input_events::BindableKey, kx::input_events::InputButton> input;
  bool operator==(const HotkeyInput&) const = default;
};

/// Changes the listener may have queued before the engine takes them.
inline constexpr std::size_t kHotkeyQueueCapacity = 1024;

/// The engine's end of the hotkey queue. Exists from the end of start-up.
struct HotkeysManager {
  kx::Receiver<HotkeyInput> receiver;
  /// Changes the listener dropped because the queue was full.
  std::shared_ptr<std::atomic<std::uint64_t>> dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  /// How many of those were already reported.
  std::uint64_t dropped_reported = 0;
};

/// Owns the listener thread; dropping it stops the hooks and joins.
struct HotkeyListener {
  std::jthread thread;
};

/// Runs the input hooks (the real ones, or a test's).
using HookRunner = std::function<tl::expected<void, kx::input_events::HookError>(
    kx::input_events::HookCallback, std::span<const kx::input_events::HookKind>, std::stop_token)>;

/// The engine key code of a hook key; prints a line for a key that has none
/// ("Unknown key: 255", "Raw key: LinuxXorgKeycode(148)", "Unknown key:
/// Execute").
std::optional<kx::input_events::BindableKey> engine_key_code(const kx::input_events::InputKey& key);
/// What the listener queues for a hook event: key and button changes; none
/// for pointer moves and the wheel. A key without an engine key code prints
/// the lines of `engine_key_code` and "Unknown key: " with its text form.
std::optional<HotkeyInput> hotkey_input_of(const kx::input_events::InputEvent& event);

/// "SuperLeft + KeyE"; empty for no keys.
std::string format_key_combination(const std::vector<kx::input_events::BindableKey>& keys);
/// The same while a combination is being recorded: "Press keys..." for no
/// keys yet.
std::string format_recording_combination(const std::vector<kx::input_events::BindableKey>& keys);

/// Keys held now, in the order they went down, each once.
struct HeldKeys {
  std::vector<kx::input_events::BindableKey> keys;
};

/// Creates the queue, inserts `HotkeysManager` and starts the listener.
void init_hotkeys(kx::engine::Commands commands, const HookRunner& run_hooks);
/// Matches the queued changes and writes a `HotKeyEvent` per match.
void listen_for_hotkeys(kx::engine::ResMut<HotkeysManager> manager, kx::engine::Res<GlobalHotKeysValue> hotkeys,
                        kx::engine::MessageWriter<HotKeyEvent> events, kx::engine::Local<HeldKeys> held);
/// Carries out each new `HotKeyEvent`.
void hot_key_system(kx::engine::MessageReader<HotKeyEvent> events,
                    kx::engine::MessageWriter<FocusPrimaryWindow> focus,
                    kx::engine::MessageWriter<kx::ipc::ClientMessage> client,
                    kx::engine::Option<kx::engine::ResMut<GlassStateValue>> glass_state);

struct HotkeyPlugin {
  /// The hooks the listener runs; empty: the desktop's (X server) hooks.
  HookRunner run_hooks;
  void build(kx::engine::App& app) const;
};

}  // namespace tarvel::plugins
