#include "input_events/hooks.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "input_events/x_keys.hpp"

namespace kx::input_events {
namespace {

namespace k = input_event_kind;

/// The mouse message of an X button, with its mouse data; none for the
/// release of a wheel button.
std::optional<std::pair<std::uint32_t, std::uint32_t>> mouse_message(std::uint32_t button, bool press) {
  auto wheel = [](std::int32_t amount) { return static_cast<std::uint32_t>(static_cast<std::uint16_t>(amount)) << 16; };
  switch (button) {
    case 1:
      return std::pair{press ? win::kWmLButtonDown : win::kWmLButtonUp, 0u};
    case 2:
      return std::pair{press ? win::kWmMButtonDown : win::kWmMButtonUp, 0u};
    case 3:
      return std::pair{press ? win::kWmRButtonDown : win::kWmRButtonUp, 0u};
    case 4:  // wheel away from the user
    case 5:
      if (!press) return std::nullopt;
      return std::pair{win::kWmMouseWheel, wheel(button == 4 ? win::kWheelDelta : -win::kWheelDelta)};
    case 6:  // wheel to the left
    case 7:
      if (!press) return std::nullopt;
      return std::pair{win::kWmMouseHWheel, wheel(button == 7 ? win::kWheelDelta : -win::kWheelDelta)};
    default: {
      // Buttons 8 and 9 are the first and second extra button.
      const std::uint32_t n = std::min<std::uint32_t>(button - 7, 0xFF);
      return std::pair{press ? win::kWmXButtonDown : win::kWmXButtonUp, n << 16};
    }
  }
}

}  // namespace

std::string HookError::to_text() const {
  return fmt::format("{}({})", kind == Kind::KeyHookError ? "KeyHookError" : "MouseHookError", code);
}

std::optional<InputEvent> event_from_raw_input(const platform::RawInput& input, std::uint64_t time) {
  if (const auto* key = std::get_if<platform::RawKeyEvent>(&input)) {
    const std::uint32_t message = key->press ? win::kWmKeyDown : win::kWmKeyUp;
    if (auto record = keyboard_hook_record(key->keycode)) return win::hook_input_event(message, *record, time);
    const InputKey raw = RawKey{raw_key_code::LinuxXorgKeycode{key->keycode}};
    if (key->press) return InputEvent{k::KeyDown{raw}, time};
    return InputEvent{k::KeyUp{raw}, time};
  }
  if (const auto* button = std::get_if<platform::RawButtonEvent>(&input)) {
    if (button->button == 0) return std::nullopt;
    auto message = mouse_message(button->button, button->press);
    if (!message) return std::nullopt;
    win::MouseHookRecord record;
    record.mouse_data = message->second;
    return win::hook_input_event(message->first, record, time);
  }
  const auto& move = std::get<platform::RawPointerMove>(input);
  win::MouseHookRecord record;
  record.x = move.x;
  record.y = move.y;
  return win::hook_input_event(win::kWmMouseMove, record, time);
}

tl::expected<void, HookError> run_input_hooks(HookCallback callback, std::span<const HookKind> kinds,
                                              std::stop_token stop, platform::RawInputSource& source,
                                              const HookReady& on_ready) {
  std::vector<platform::RawInputKind> watch;
  for (HookKind kind : kinds)
    watch.push_back(kind == HookKind::Keyboard ? platform::RawInputKind::Keyboard : platform::RawInputKind::Mouse);
  auto ran = source.run(
      watch,
      [&callback](const platform::RawInput& input) {
        if (auto event = event_from_raw_input(input, win::file_time_now()); event && callback) callback(*event);
      },
      std::move(stop), on_ready);
  if (ran) return {};
  const auto kind = ran.error().kind == platform::RawInputKind::Keyboard ? HookError::Kind::KeyHookError
                                                                          : HookError::Kind::MouseHookError;
  return tl::unexpected(HookError{kind, ran.error().code});
}

tl::expected<void, HookError> run_input_hooks(HookCallback callback, std::span<const HookKind> kinds,
                                              std::stop_token stop, const HookReady& on_ready) {
  platform::XInput2RawInput source;
  return run_input_hooks(std::move(callback), kinds, std::move(stop), source, on_ready);
}

}  // namespace kx::input_events
