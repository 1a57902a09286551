#include "global_hotkeys.hpp"

#include <initializer_list>
#include <vector>

#include "base/log.hpp"
#include "hid_usage.hpp"
#include "x_event_source.hpp"

// Xlib after Qt (see x_event_source.hpp).
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "platform_x11/error_trap.hpp"

namespace kx::host {
namespace {

namespace ah = app_host;
constexpr std::string_view kLog = "kelmoxr::global_hotkeys";
// The core modifier bits of an event's state (the rest are buttons and the
// keyboard group).
constexpr unsigned kCoreModifiers = 0xFF;

/// The modifier bits that any of the keysyms is mapped to.
unsigned modifierMaskOf(Display* dpy, std::initializer_list<KeySym> keysyms) {
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(dpy);
  if (!map) return 0;
  for (int mod = 0; mod < 8; ++mod) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      KeyCode kc = map->modifiermap[mod * map->max_keypermod + i];
      if (kc == 0) continue;
      KeySym sym = XkbKeycodeToKeysym(dpy, kc, 0, 0);
      for (KeySym wanted : keysyms)
        if (sym == wanted) mask |= 1u << mod;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

struct Masks {
  unsigned alt, meta, numLock, scrollLock;
};

Masks currentMasks(Display* dpy) {
  Masks m{};
  m.alt = modifierMaskOf(dpy, {XK_Alt_L, XK_Alt_R});
  m.meta = modifierMaskOf(dpy, {XK_Super_L, XK_Super_R});
  m.numLock = modifierMaskOf(dpy, {XK_Num_Lock});
  m.scrollLock = modifierMaskOf(dpy, {XK_Scroll_Lock});
  if (m.alt == 0) m.alt = Mod1Mask;
  if (m.meta == 0) m.meta = Mod4Mask;
  return m;
}

/// Every subset of the bits of `mask`.
std::vector<unsigned> subsetsOf(unsigned mask) {
  std::vector<unsigned> out;
  unsigned s = 0;
  do {
    out.push_back(s);
    s = (s - mask) & mask;
  } while (s != 0);
  return out;
}

}  // namespace

X11GlobalHotkeys::X11GlobalHotkeys() : x_(XEventSource::open([this](_XEvent& ev) { handleXEvent(ev); })) {
  if (!x_) {
    KX_WARN(kLog, "no X display: global hotkeys cannot be registered");
    return;
  }
  // Held keys then repeat as presses without releases in between, which
  // tells a repeat from a new press.
  XkbSetDetectableAutoRepeat(x_->display(), True, nullptr);
}

X11GlobalHotkeys::~X11GlobalHotkeys() { unregisterAll(); }

tl::expected<ah::GlobalHotkeys::Id, QString> X11GlobalHotkeys::registerHotkey(const ah::Hotkey& hotkey,
                                                                               std::function<void()> onKeyDown) {
  if (!x_) return tl::unexpected(QStringLiteral("no X display"));
  Display* dpy = x_->display();

  unsigned keycode = 0;
  if (hotkey.key.kind == ah::HotkeyKey::Kind::Keysym) {
    keycode = XKeysymToKeycode(dpy, hotkey.key.value);
    if (keycode == 0)
      return tl::unexpected(QStringLiteral("no key of this keyboard gives the keysym 0x%1").arg(hotkey.key.value, 0, 16));
  } else {
    auto key = linuxKeyOfHidUsage(hotkey.key.value);
    int min = 0, max = 0;
    XDisplayKeycodes(dpy, &min, &max);
    const unsigned code = key ? *key + kEvdevKeycodeOffset : 0;
    if (!key || code < static_cast<unsigned>(min) || code > static_cast<unsigned>(max))
      return tl::unexpected(QStringLiteral("no key of this keyboard has the USB usage 0x%1").arg(hotkey.key.value, 0, 16));
    keycode = code;
  }

  const Masks masks = currentMasks(dpy);
  unsigned modifiers = 0;
  if (hotkey.modifiers & ah::kModShift) modifiers |= ShiftMask;
  if (hotkey.modifiers & ah::kModControl) modifiers |= ControlMask;
  if (hotkey.modifiers & ah::kModCapsLock) modifiers |= LockMask;
  if (hotkey.modifiers & ah::kModAlt) modifiers |= masks.alt;
  if (hotkey.modifiers & ah::kModMeta) modifiers |= masks.meta;
  // kModFn: the Fn key is handled inside the keyboard; X never sees it.
  unsigned ignored = (masks.numLock | masks.scrollLock | LockMask) & ~modifiers;

  for (const auto& [id, grab] : grabs_)
    if (grab.keycode == keycode && grab.modifiers == modifiers)
      return tl::unexpected(QStringLiteral("the hotkey is registered already"));

  const Window root = DefaultRootWindow(dpy);
  platform::x11::ErrorTrap trap(dpy);
  for (unsigned lock : subsetsOf(ignored))
    XGrabKey(dpy, keycode, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
  if (trap.sync() != 0) {
    for (unsigned lock : subsetsOf(ignored)) XUngrabKey(dpy, keycode, modifiers | lock, root);
    trap.sync();
    return tl::unexpected(QStringLiteral("another program holds the hotkey"));
  }
  const Id id = nextId_++;
  grabs_.emplace(id, Grab{keycode, modifiers, ignored, std::move(onKeyDown)});
  KX_DEBUG(kLog, "hotkey {} grabbed: keycode {}, modifiers 0x{:x}", id, keycode, modifiers);
  return id;
}

void X11GlobalHotkeys::ungrab(const Grab& grab) {
  Display* dpy = x_->display();
  const Window root = DefaultRootWindow(dpy);
  platform::x11::ErrorTrap trap(dpy);
  for (unsigned lock : subsetsOf(grab.ignored)) XUngrabKey(dpy, grab.keycode, grab.modifiers | lock, root);
  trap.sync();
  held_.erase(grab.keycode);
}

void X11GlobalHotkeys::unregisterHotkey(Id id) {
  auto it = grabs_.find(id);
  if (it == grabs_.end()) return;
  ungrab(it->second);
  grabs_.erase(it);
}

void X11GlobalHotkeys::unregisterAll() {
  for (const auto& [id, grab] : grabs_) ungrab(grab);
  grabs_.clear();
  held_.clear();
}

void X11GlobalHotkeys::handleXEvent(_XEvent& ev) {
  if (ev.type == KeyRelease) {
    held_.erase(ev.xkey.keycode);
    return;
  }
  if (ev.type != KeyPress) return;
  const unsigned keycode = ev.xkey.keycode;
  const unsigned state = ev.xkey.state & kCoreModifiers;
  for (auto& [id, grab] : grabs_) {
    if (grab.keycode != keycode || (state & ~grab.ignored) != grab.modifiers) continue;
    if (!held_.insert(keycode).second) return;  // auto-repeat
    KX_DEBUG(kLog, "hotkey {} pressed", id);
    // The handler may unregister hotkeys; call a copy.
    auto handler = grab.onKeyDown;
    if (handler) handler();
    return;
  }
}

}  // namespace kx::host
