#include "app_services/hotkey_service.hpp"

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "app_services/zivivaz_service.hpp"

namespace kx::app {

void HotkeyService::init() {
  _loadHotKeysFromStore();
  (void)registerHotkeys();
}

void HotkeyService::_loadHotKeysFromStore() {
  hotkeys_.clear();
  for (const auto& entry : kx_enum_names(Tag<HotKeyAction>{})) {
    auto text = storage_.hotKeyJson(entry.value);
    if (!text) continue;
    auto hotkey = HotKey::fromJson(*text);
    if (!hotkey) {
      logError("Skipping the stored hotkey of " + toQ(entry.name) + ": " + hotkey.error().text());
      continue;
    }
    hotkeys_[entry.value] = *hotkey;
  }
}

Task<void> HotkeyService::unregisterHotkeys() {
  logDebug("Unregistering Hotkeys");
  plugin_.unregisterAll();
  co_return;
}

Task<void> HotkeyService::registerHotkeys() {
  co_await unregisterHotkeys();
  auto alive = alive_;
  for (const auto& [action, hotkey] : hotkeys_) {
    logDebug("Registering hotkey: " + textOf(action) + " - " + hotkey.debugName());
    auto registered = plugin_.registerHotkey(hotkey, [this, alive, action = action] {
      if (*alive) _handleHotKeyAction(action);
    });
    if (!registered)
      logError("Cannot register the hotkey " + hotkey.debugName() + " of " + textOf(action) + ": " +
               registered.error().text());
  }
}

void HotkeyService::_handleHotKeyAction(HotKeyAction action) {
  logDebug("Hotkey action: " + textOf(action));
  if (ziVivaz_) {
    ServerMessage message = bridge::server_message::HotKeyAction{action};
    (void)ziVivaz_->sendMessageToZiVivaz(message);
  }
  actions_.add(action);
}

std::optional<HotKey> HotkeyService::getHotkey(HotKeyAction action) const {
  auto it = hotkeys_.find(action);
  if (it == hotkeys_.end()) return std::nullopt;
  return it->second;
}

Status HotkeyService::setHotKey(HotKeyAction action, const std::optional<HotKey>& hotkey) {
  if (!hotkey) {
    hotkeys_.erase(action);
    storage_.setHotKey(action, std::nullopt);
    return {};
  }
  for (const auto& [other, assigned] : hotkeys_)
    if (assigned.sameCombination(*hotkey)) return fail("Hotkey already assigned");
  hotkeys_[action] = *hotkey;
  storage_.setHotKey(action, hotkey);
  return {};
}

}  // namespace kx::app
