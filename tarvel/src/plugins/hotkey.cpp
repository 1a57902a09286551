#include "plugins/hotkey.hpp"

#include <algorithm>
#include <cstdio>

#include "base/debug.hpp"
#include "base/log.hpp"
#include "base/print_line.hpp"
#include "input_events/key_mapping.hpp"

namespace tarvel::plugins {
namespace {

using namespace kx::engine;
namespace ie = kx::input_events;
using kx::common_qor::HotKeyAction;

constexpr std::string_view kLog = "tarvel::plugins::hotkey";

using kx::print_line;

bool same_keys(const std::vector<ie::BindableKey>& stored, const std::vector<ie::BindableKey>& held) {
  auto contains = [](const std::vector<ie::BindableKey>& v, const ie::BindableKey& k) {
    return std::find(v.begin(), v.end(), k) != v.end();
  };
  return std::all_of(stored.begin(), stored.end(), [&](const auto& k) { return contains(held, k); }) &&
         std::all_of(held.begin(), held.end(), [&](const auto& k) { return contains(stored, k); });
}

std::string join_names(const std::vector<ie::BindableKey>& keys) {
  std::string out;
  for (const auto& key : keys) {
    if (!out.empty()) out += " + ";
    out += kx::debug(key);
  }
  return out;
}

}  // namespace

std::optional<ie::BindableKey> engine_key_code(const ie::InputKey& key) {
  if (auto code = ie::bindable_key_of(key)) return code;
  if (const auto* unknown = std::get_if<ie::UnknownKey>(&key)) {
    print_line("Unknown key: " + std::to_string(unknown->code));
  } else if (const auto* raw = std::get_if<ie::RawKey>(&key)) {
    print_line("Raw key: " + kx::debug(raw->code));
  } else {
    print_line("Unknown key: " + ie::to_text(key));
  }
  return std::nullopt;
}

std::optional<HotkeyInput> hotkey_input_of(const ie::InputEvent& event) {
  namespace k = ie::input_event_kind;
  auto key_change = [](const ie::InputKey& key, bool released) -> std::optional<HotkeyInput> {
    if (auto code = engine_key_code(key)) return HotkeyInput{released, *code};
    print_line("Unknown key: " + ie::to_text(key));
    return std::nullopt;
  };
  if (const auto* down = std::get_if<k::KeyDown>(&event.kind)) return key_change(down->key, false);
  if (const auto* up = std::get_if<k::KeyUp>(&event.kind)) return key_change(up->key, true);
  if (const auto* down = std::get_if<k::ButtonDown>(&event.kind)) return HotkeyInput{false, down->button};
  if (const auto* up = std::get_if<k::ButtonUp>(&event.kind)) return HotkeyInput{true, up->button};
  return std::nullopt;
}

std::string format_key_combination(const std::vector<ie::BindableKey>& keys) { return join_names(keys); }

std::string format_recording_combination(const std::vector<ie::BindableKey>& keys) {
  return keys.empty() ? "Press keys..." : join_names(keys);
}

void init_hotkeys(Commands commands, const HookRunner& run_hooks) {
  auto [sender, receiver] = kx::bounded<HotkeyInput>(kHotkeyQueueCapacity);
  HotkeysManager manager{std::move(receiver)};
  auto dropped = manager.dropped;
  commands.insert_resource(std::move(manager));
  KX_INFO(kLog, "Starting to listen for middle button clicks");

  HookRunner run = run_hooks ? run_hooks : HookRunner([](ie::HookCallback callback,
                                                         std::span<const ie::HookKind> kinds, std::stop_token stop) {
    return ie::run_input_hooks(std::move(callback), kinds, std::move(stop));
  });
  std::jthread thread([run = std::move(run), sender = std::move(sender), dropped](std::stop_token stop) mutable {
    // Never waits: a full queue drops the change and counts it.
    auto callback = [&sender, dropped](const ie::InputEvent& event) {
      auto input = hotkey_input_of(event);
      if (!input) return;
      if (auto sent = sender.try_send(std::move(*input)); !sent && sent.error().kind == kx::ChannelError::Full)
        dropped->fetch_add(1, std::memory_order_relaxed);
    };
    const ie::HookKind kinds[] = {ie::HookKind::Keyboard, ie::HookKind::Mouse};
    if (auto ran = run(callback, kinds, stop); !ran) print_line("Error in listening " + ran.error().to_text());
  });
  commands.insert_resource(HotkeyListener{std::move(thread)});
}

void listen_for_hotkeys(ResMut<HotkeysManager> manager, Res<GlobalHotKeysValue> hotkeys,
                        MessageWriter<HotKeyEvent> events, Local<HeldKeys> held) {
  if (const auto dropped = manager->dropped->load(std::memory_order_relaxed); dropped != manager->dropped_reported) {
    KX_WARN(kLog, "dropped {} hotkey inputs: the queue was full", dropped - manager->dropped_reported);
    manager->dropped_reported = dropped;
  }
  const auto& settings = hotkeys->get();
  auto& keys = held->keys;
  while (auto received = manager->receiver.try_recv()) {
    const HotkeyInput& change = *received;
    if (const auto* key = std::get_if<ie::BindableKey>(&change.input)) {
      if (change.released) {
        keys.erase(std::remove(keys.begin(), keys.end(), *key), keys.end());
        continue;
      }
      // A held key's automatic repeat fires nothing.
      if (std::find(keys.begin(), keys.end(), *key) != keys.end()) continue;
      keys.push_back(*key);
      for (const auto& [action, name] : kx_enum_names(kx::Tag<HotKeyAction>{})) {
        auto it = settings.hotkeys.find(action);
        if (it == settings.hotkeys.end() || !it->second) continue;
        if (same_keys(*it->second, keys)) events.write(HotKeyEvent{action});
      }
      continue;
    }
    if (change.released) continue;
    const auto& button = std::get<ie::InputButton>(change.input);
    for (const auto& [action, name] : kx_enum_names(kx::Tag<HotKeyAction>{})) {
      auto it = settings.mouse_shortcuts.find(action);
      if (it != settings.mouse_shortcuts.end() && it->second && *it->second == button)
        events.write(HotKeyEvent{action});
    }
  }
}

void hot_key_system(MessageReader<HotKeyEvent> events, MessageWriter<FocusPrimaryWindow> focus,
                    MessageWriter<kx::ipc::ClientMessage> client, Option<ResMut<GlassStateValue>> glass_state) {
  for (const HotKeyEvent& event : events.read()) {
    switch (event.action) {
      case HotKeyAction::BackToZiVivaz:
        print_line("Hotkey: Back to ZI vivaz");
        focus.write(FocusPrimaryWindow{});
        break;
      case HotKeyAction::BringAppToCurrentDisplay:
        print_line("Hotkey: Bring app to current display");
        client.write(kx::ipc::client_message::BringAppToCurrentDisplay{});
        break;
      case HotKeyAction::Recenter:
        print_line("Hotkey: Recenter");  // recenter_screen reads the same event
        break;
      case HotKeyAction::TogglePause3dof:
        print_line("Hotkey: Toggle 3DOF tracking");
        if (glass_state) {
          // A failed save logs itself; the change stays in memory.
          (void)glass_state->update([](kx::tarvel::data::GlassState& s) { s.pause_3dof = !s.pause_3dof; });
        }
        break;
    }
  }
}

void HotkeyPlugin::build(App& app) const {
  app.add_message<HotKeyEvent>();
  app.add_message<FocusPrimaryWindow>();
  app.add_message<kx::ipc::ClientMessage>();
  app.add_systems(Schedule::Startup, [run_hooks = run_hooks](Commands commands) { init_hotkeys(commands, run_hooks); });
  app.add_systems(Schedule::Update, group(listen_for_hotkeys, hot_key_system)
                                        .run_if(resource_exists<HotkeysManager>())
                                        .run_if(not_(Condition(should_block_input))));
}

}  // namespace tarvel::plugins
