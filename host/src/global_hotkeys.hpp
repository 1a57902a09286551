#pragma once
// System-wide hotkeys through passive key grabs (XGrabKey) on the root
// window, on an own X connection whose events are handled on the GUI thread.
//
// Each hotkey is grabbed once for every combination of the lock modifiers
// (Num Lock, Scroll Lock, and Caps Lock unless the hotkey names it), so that
// they do not matter. The X server releases all grabs when the process ends.

#include <map>
#include <memory>
#include <set>

#include "app_host/host.hpp"

union _XEvent;

namespace kx::host {

class XEventSource;

/// Thread: the GUI thread.
class X11GlobalHotkeys final : public app_host::GlobalHotkeys {
 public:
  X11GlobalHotkeys();
  ~X11GlobalHotkeys() override;

  std::string_view registrationName() const override { return app_host::plugin_name::kGlobalHotkeys; }
  tl::expected<Id, QString> registerHotkey(const app_host::Hotkey& hotkey, std::function<void()> onKeyDown) override;
  void unregisterHotkey(Id id) override;
  void unregisterAll() override;

 private:
  struct Grab {
    unsigned keycode;
    unsigned modifiers;  // X modifier mask
    unsigned ignored;    // lock modifiers that do not matter
    std::function<void()> onKeyDown;
  };

  void handleXEvent(_XEvent& ev);
  void ungrab(const Grab& grab);

  std::unique_ptr<XEventSource> x_;
  std::map<Id, Grab> grabs_;
  Id nextId_ = 1;
  std::set<unsigned> held_;  // hotkey keys down right now; their auto-repeat is dropped
};

}  // namespace kx::host
