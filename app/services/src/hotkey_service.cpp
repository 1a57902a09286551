#include "app_services/hotkey_service.hpp"

#include "app_common/logger.hpp"
#include "app_common/text.hpp"

namespace kx::app {

void HotkeyService::load() {
  hotkeys_.clear();
  for (const auto& entry : kx_enum_names(Tag<HotKeyAction>{})) {
    auto text = storage_.hotKeyJson(entry.value);
    if (!text) continue;
    auto hotkey = HotKey::fromJson(*text);
    if (!hotkey) {
      logError(hotkey.error());
      storage_.setHotKey(entry.value, std::nullopt);
      continue;
    }
    hotkeys_[entry.value] = *hotkey;
  }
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
