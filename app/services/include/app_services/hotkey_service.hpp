#pragma once
// HotkeyService: the global hotkey assigned to each action, kept in the
// settings store under "hotkey_" + action name. (Registering them with the
// desktop belongs to the start-up.)
//
// Thread: the event loop's thread only.

#include <map>
#include <optional>

#include "app_common/result.hpp"
#include "app_services/storage_service.hpp"

namespace kx::app {

class HotkeyService {
 public:
  explicit HotkeyService(StorageService& storage) : storage_(storage) {}

  /// Reads the stored hotkeys into the map; an unreadable one is logged and
  /// removed.
  void load();

  std::optional<HotKey> getHotkey(HotKeyAction action) const;
  /// Assigns (or with none clears) the action's hotkey. Fails with "Hotkey
  /// already assigned" when any action, this one included, has the same key
  /// and modifiers.
  Status setHotKey(HotKeyAction action, const std::optional<HotKey>& hotkey);

  const std::map<HotKeyAction, HotKey>& hotkeys() const { return hotkeys_; }

 private:
  StorageService& storage_;
  std::map<HotKeyAction, HotKey> hotkeys_;
};

}  // namespace kx::app
