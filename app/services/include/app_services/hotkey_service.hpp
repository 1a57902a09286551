#pragma once
// HotkeyService: the system-wide key combination bound to each of the four
// workspace actions. The bindings live in the settings store under
// "hotkey_" + action name; they are registered with the desktop at start and
// again after the hotkey screen closes, and a press sends the action to the
// renderer and to the application's own listeners.
//
// Thread: the event loop's thread only.

#include <map>
#include <memory>
#include <optional>

#include "app_common/broadcast.hpp"
#include "app_common/result.hpp"
#include "app_common/task.hpp"
#include "app_services/desktop_host.hpp"
#include "app_services/storage_service.hpp"

namespace kx::app {

class ZiVivazService;

class HotkeyService {
 public:
  HotkeyService(StorageService& storage, HotkeyPlugin& plugin) : storage_(storage), plugin_(plugin) {}
  ~HotkeyService() { *alive_ = false; }
  HotkeyService(const HotkeyService&) = delete;
  HotkeyService& operator=(const HotkeyService&) = delete;

  /// The link to the renderer, for the pressed actions.
  void attach(ZiVivazService& ziVivaz) { ziVivaz_ = &ziVivaz; }

  /// Loads the stored bindings, then registers them (not awaited).
  void init();
  /// The stored bindings in the order of HotKeyAction; a stored value that
  /// cannot be read is logged and skipped (it stays stored).
  void _loadHotKeysFromStore();
  /// Same as _loadHotKeysFromStore.
  void load() { _loadHotKeysFromStore(); }

  /// Releases every hotkey of the application, then registers each binding
  /// in turn; a refused one is logged.
  Task<void> registerHotkeys();
  Task<void> unregisterHotkeys();
  void _handleHotKeyAction(HotKeyAction action);
  /// Every pressed action, after the step that saw the press.
  Broadcast<HotKeyAction>& hotKeyActionStream() { return actions_; }

  std::optional<HotKey> getHotkey(HotKeyAction action) const;
  /// Assigns (or with none clears) the action's hotkey. Fails with "Hotkey
  /// already assigned" when any action, this one included, has the same key
  /// and modifiers.
  Status setHotKey(HotKeyAction action, const std::optional<HotKey>& hotkey);

  const std::map<HotKeyAction, HotKey>& hotkeys() const { return hotkeys_; }

 private:
  StorageService& storage_;
  HotkeyPlugin& plugin_;
  ZiVivazService* ziVivaz_ = nullptr;
  std::map<HotKeyAction, HotKey> hotkeys_;
  Broadcast<HotKeyAction> actions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx::app
