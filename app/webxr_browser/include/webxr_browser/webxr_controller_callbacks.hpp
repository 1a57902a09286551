#pragma once
// Play-mode mouse input from the host program: its event channel
// "kelmo_play_mode_input" (button presses and releases and vertical wheel
// turns, swallowed by the host while anyone listens), decoded
// (`PlayModeInput`) and handed to the browser (`WebxrControllerCallbacks`).

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <variant>

#include "webxr_browser/webxr_subscription.hpp"

namespace kx::webxr {

struct PlayModeButtonEvent {
  int button = 0;  // 0 left, 1 middle, 2 right, 3 and 4 the extra buttons
  bool pressed = false;
  friend bool operator==(const PlayModeButtonEvent&, const PlayModeButtonEvent&) = default;
};
struct PlayModeWheelEvent {
  double deltaY = 0;  // one notch away from the user: -100
  friend bool operator==(const PlayModeWheelEvent&, const PlayModeWheelEvent&) = default;
};
using PlayModeInputEvent = std::variant<PlayModeButtonEvent, PlayModeWheelEvent>;

/// The host's event channel. The host installs its mouse hook while a
/// subscription exists and removes it when the last one ends.
class PlayModeInputChannel {
 public:
  virtual ~PlayModeInputChannel() = default;
  /// Events arrive as the channel delivers them (maps with text keys);
  /// errors of the channel go to `onError` and do not end the listening.
  virtual WebxrSubscription listen(std::function<void(const QVariant&)> onEvent,
                                   std::function<void(const QString&)> onError) = 0;
};

namespace PlayModeInput {
/// Decodes one channel event: {"type": "button", "button": number,
/// "pressed": bool} or {"type": "wheel", "deltaY": number}; none for
/// anything else.
std::optional<PlayModeInputEvent> _parseEvent(const QVariant& event);
/// Listens to the channel, passing on the events that decode.
WebxrSubscription events(PlayModeInputChannel& channel, std::function<void(const PlayModeInputEvent&)> onEvent,
                         std::function<void(const QString&)> onError = {});
}  // namespace PlayModeInput

/// The browser takes the host's decoded events as they are.
using WebxrControllerButtonEvent = PlayModeButtonEvent;
using WebxrControllerWheelEvent = PlayModeWheelEvent;
using WebxrControllerInputEvent = PlayModeInputEvent;

struct WebxrControllerCallbacks {
  /// The host supplies mouse buttons and wheel.
  bool enabled = false;
  /// Starts listening to the host's events; empty when there is no stream.
  std::function<WebxrSubscription(std::function<void(const WebxrControllerInputEvent&)> onEvent,
                                  std::function<void(const QString&)> onError)>
      events;
};

}  // namespace kx::webxr
