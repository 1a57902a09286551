#include "input_events/simulate.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "base/text.hpp"
#include "input_events/x_keys.hpp"
#include "persistent/file_name.hpp"

namespace kx::input_events {
namespace {

namespace k = input_event_kind;
using platform::WindowPoint;

const win::VocabularyLayout& layout() {
  static const win::VocabularyLayout l;
  return l;
}

/// The X key code of a key given by scan code, or by virtual-key code when
/// the scan code is 0.
std::optional<std::uint8_t> keycode_of(std::uint32_t scan, std::uint32_t vk) {
  return scan != 0 ? x_keycode_of_scan(scan) : x_keycode_of_vk(vk);
}

/// Wheel clicks for a wheel amount: one per notch, at least one.
int wheel_clicks(std::int32_t amount) { return std::max(1, std::abs(amount) / win::kWheelDelta); }

/// The X button of an extra button number (1: button 8).
std::optional<std::uint32_t> extra_button(std::uint32_t n) {
  if (n == 0 || n > 255 - 7) return std::nullopt;
  return 7 + n;
}

bool send_clicks(platform::InputSim& sim, std::uint32_t button, int clicks) {
  for (int i = 0; i < clicks; ++i)
    if (!sim.button(button, true) || !sim.button(button, false)) return false;
  return true;
}

/// Injects one input record; false when it cannot be expressed or was not
/// taken.
bool inject(const win::InputRecord& record, win::VirtualScreen screen, platform::InputSim& sim) {
  if (const auto* key = std::get_if<win::KeyboardInputRecord>(&record)) {
    const std::uint32_t scan = (key->flags & win::kKeyeventfScanCode) ? key->scan : 0;
    const auto keycode = keycode_of(scan, scan != 0 ? 0 : key->vk);
    if (!keycode) return false;
    return sim.key(*keycode, (key->flags & win::kKeyeventfKeyUp) == 0).has_value();
  }
  const auto& mouse = std::get<win::MouseInputRecord>(record);
  const std::uint32_t f = mouse.flags;
  if (f & win::kMouseeventfMove) {
    // Absolute coordinates cover the desktop in 0..65535, mapped back to a
    // pixel the way the system does: by truncation.
    const auto x = static_cast<int>(std::int64_t{mouse.dx} * screen.width / 65536);
    const auto y = static_cast<int>(std::int64_t{mouse.dy} * screen.height / 65536);
    if (!sim.move_mouse_to(x, y)) return false;
  }
  struct Press {
    std::uint32_t flag;
    std::uint32_t button;
    bool down;
  };
  for (const Press p : {Press{win::kMouseeventfLeftDown, 1, true}, Press{win::kMouseeventfLeftUp, 1, false},
                        Press{win::kMouseeventfRightDown, 3, true}, Press{win::kMouseeventfRightUp, 3, false},
                        Press{win::kMouseeventfMiddleDown, 2, true}, Press{win::kMouseeventfMiddleUp, 2, false}}) {
    if ((f & p.flag) && !sim.button(p.button, p.down)) return false;
  }
  if (f & (win::kMouseeventfXDown | win::kMouseeventfXUp)) {
    const auto button = extra_button(mouse.mouse_data);
    if (!button) return false;
    if ((f & win::kMouseeventfXDown) && !sim.button(*button, true)) return false;
    if ((f & win::kMouseeventfXUp) && !sim.button(*button, false)) return false;
  }
  const auto amount = static_cast<std::int32_t>(mouse.mouse_data);
  if ((f & win::kMouseeventfWheel) && amount != 0 && !send_clicks(sim, amount > 0 ? 4 : 5, wheel_clicks(amount)))
    return false;
  if ((f & win::kMouseeventfHWheel) && amount != 0 && !send_clicks(sim, amount > 0 ? 7 : 6, wheel_clicks(amount)))
    return false;
  return true;
}

WindowPoint lparam_point(std::uint32_t lparam) {
  return {static_cast<std::int16_t>(lparam & 0xFFFF), static_cast<std::int16_t>(lparam >> 16)};
}

/// Delivers one posted message; false when it cannot be expressed or the
/// delivery failed.
bool deliver(const win::PostedMessage& m, platform::WindowId id, platform::WindowMessenger& windows) {
  switch (m.message) {
    case win::kWmKeyDown:
    case win::kWmKeyUp: {
      std::uint32_t scan = (m.lparam >> 16) & 0xFF;
      if (scan != 0 && (m.lparam & (1u << 24))) scan += 0xE000;
      const auto vk = static_cast<std::uint32_t>(m.wparam & 0xFFFF);
      const auto keycode = keycode_of(scan, vk);
      if (!keycode) return false;
      // The message holds only the scan code's low byte: the key found must
      // also be the one of the virtual-key code, or the code was cut.
      if (scan != 0 && vk_of_key(*key_of_x_keycode(*keycode)) != vk) return false;
      return windows.send_key(id, *keycode, m.message == win::kWmKeyDown).has_value();
    }
    case win::kWmMouseMove:
      return windows.send_motion(id, lparam_point(m.lparam)).has_value();
    case win::kWmLButtonDown:
    case win::kWmLButtonUp:
      return windows.send_button(id, 1, m.message == win::kWmLButtonDown, lparam_point(m.lparam)).has_value();
    case win::kWmRButtonDown:
    case win::kWmRButtonUp:
      return windows.send_button(id, 3, m.message == win::kWmRButtonDown, lparam_point(m.lparam)).has_value();
    case win::kWmMButtonDown:
    case win::kWmMButtonUp:
      return windows.send_button(id, 2, m.message == win::kWmMButtonDown, lparam_point(m.lparam)).has_value();
    case win::kWmMouseWheel:
    case win::kWmMouseHWheel: {
      const auto amount = static_cast<std::int16_t>(m.wparam >> 16);
      if (amount == 0) return true;
      const bool vertical = m.message == win::kWmMouseWheel;
      const std::uint32_t button = vertical ? (amount > 0 ? 4 : 5) : (amount > 0 ? 7 : 6);
      const WindowPoint at = lparam_point(m.lparam);
      for (int i = 0; i < wheel_clicks(amount); ++i) {
        if (!windows.send_button(id, button, true, at) || !windows.send_button(id, button, false, at)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

bool same_text(std::string_view a, std::string_view b) {
  return persistent::to_lower_unicode(a) == persistent::to_lower_unicode(b);
}

/// Shared default back ends, made on first use (again after a failure).
template <class T>
class SharedBackend {
 public:
  template <class F>
  auto with(F&& f) -> decltype(f(std::declval<T&>())) {
    std::lock_guard lock(mutex_);
    if (!backend_) {
      auto made = T::create();
      if (!made) return tl::unexpected(SimulateError{});
      backend_ = std::move(*made);
    }
    return f(*backend_);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<T> backend_;  // guarded by mutex_
};

}  // namespace

tl::expected<void, SimulateError> simulate(const InputEventKind& kind, platform::InputSim& sim) {
  win::VirtualScreen screen;
  if (std::holds_alternative<k::PointerMove>(kind)) {
    if (auto size = sim.desktop_size()) {
      screen.width = static_cast<std::int32_t>(std::min<std::uint32_t>(size->width, 0x7FFFFFFF));
      screen.height = static_cast<std::int32_t>(std::min<std::uint32_t>(size->height, 0x7FFFFFFF));
    }
  }
  auto records = win::input_records(kind, screen, layout());
  if (!records) return tl::unexpected(records.error());
  for (const auto& record : *records)
    if (!inject(record, screen, sim)) return tl::unexpected(SimulateError{});
  return {};
}

tl::expected<void, SimulateError> simulate(const InputEventKind& kind) {
  static SharedBackend<platform::XTestInputSim> backend;
  return backend.with([&](platform::XTestInputSim& sim) { return simulate(kind, sim); });
}

std::optional<platform::WindowId> find_window_by_name(std::string_view name,
                                                      const std::vector<platform::TopLevelWindow>& windows) {
  // By class, else by whole title; such a window counts only when visible.
  const platform::TopLevelWindow* exact = nullptr;
  for (const auto& w : windows) {
    if ((!w.class_name.empty() && same_text(w.class_name, name)) ||
        (!w.instance_name.empty() && same_text(w.instance_name, name))) {
      exact = &w;
      break;
    }
  }
  if (!exact) {
    for (const auto& w : windows) {
      if (!w.title.empty() && same_text(w.title, name)) {
        exact = &w;
        break;
      }
    }
  }
  if (exact && exact->visible) return exact->id;
  // Else the first visible window whose title contains the name.
  const std::string needle = persistent::to_lower_unicode(name);
  for (const auto& w : windows) {
    if (!w.visible || w.title.empty() || !kx::is_valid_utf8(w.title)) continue;
    if (persistent::to_lower_unicode(w.title).find(needle) != std::string::npos) return w.id;
  }
  return std::nullopt;
}

tl::expected<void, SimulateError> simulate_to_window(const InputEventKind& kind, const WindowTarget& target,
                                                     platform::WindowMessenger& windows) {
  std::optional<platform::WindowId> id;
  if (const auto* handle = std::get_if<window_target::Handle>(&target)) {
    id = handle->value;
  } else {
    id = find_window_by_name(std::get<window_target::Name>(target).value, windows.top_level_windows());
  }
  if (!id || !windows.is_window(*id)) return tl::unexpected(SimulateError{});

  win::Point origin, cursor;
  const bool positioned = std::holds_alternative<k::PointerMove>(kind) || std::holds_alternative<k::WheelScroll>(kind);
  if (positioned) {
    const auto o = windows.origin(*id);
    if (!o) return tl::unexpected(SimulateError{});
    origin = {o->x, o->y};
  }
  if (std::holds_alternative<k::WheelScroll>(kind)) {
    const auto c = windows.cursor_position();
    if (!c) return tl::unexpected(SimulateError{});
    cursor = {c->x, c->y};
  }
  auto messages = win::window_messages(kind, origin, cursor, layout());
  if (!messages) return tl::unexpected(messages.error());
  for (const auto& m : *messages) {
    const bool posted = deliver(m, *id, windows);
    if (win::is_button_message(m.message)) {
      const std::string line = fmt::format("Posted button message 0x{:04X}: {}\n", m.message, posted ? 1 : 0);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fflush(stdout);
    }
    if (!posted) return tl::unexpected(SimulateError{});
  }
  return {};
}

tl::expected<void, SimulateError> simulate_to_window(const InputEventKind& kind, const WindowTarget& target) {
  static SharedBackend<platform::X11WindowMessenger> backend;
  return backend.with(
      [&](platform::X11WindowMessenger& windows) { return simulate_to_window(kind, target, windows); });
}

}  // namespace kx::input_events
