#pragma once
// The play-mode mouse channel "kelmo_play_mode_input".
//
// While the control application listens, the host takes every mouse button
// press and release and every vertical wheel turn of the whole desktop,
// sends them on the channel as small maps, and keeps them from reaching any
// other window. On X11 this is a passive grab of the mouse buttons 1 to 5, 8
// and 9 on the root window: a press anywhere comes to the host alone, and the
// pointer stays grabbed until the last button is released. Pointer movement
// is not grabbed and reaches the windows as before, except while a button is
// held (the grab then has it). The horizontal wheel (buttons 6 and 7) is not
// grabbed and reaches the windows. The core protocol reports the wheel in
// whole notches, so deltaY is always -100 or 100 here.
//
// The grab is released when the listener cancels, when the handler is
// destroyed and, by the X server, when the process ends in any way.

#include <QVariantMap>

#include <memory>
#include <optional>

#include "app_host/host.hpp"

union _XEvent;

namespace kx::host {

class XEventSource;

// --- the records ----------------------------------------------------------------------

/// {"type": "button", "button": button, "pressed": pressed}
QVariantMap buttonEvent(int button, bool pressed);
/// {"type": "wheel", "deltaY": deltaY}
QVariantMap wheelEvent(double deltaY);
/// The deltaY of a wheel delta in Windows units (120 per notch, positive
/// away from the user): -(delta / 120.0) * 100.0; none when |deltaY| < 0.01
/// (nothing is sent then, though the turn is still swallowed).
std::optional<double> wheelDeltaY(int delta);

/// The channel's button number of an X button: 1 left -> 0, 2 middle -> 1,
/// 3 right -> 2, 8 back -> 3, 9 and above -> 4; none for the wheel buttons
/// 4 to 7.
std::optional<int> channelButtonOfX(unsigned xButton);
/// The wheel delta in Windows units of an X wheel button: 4 (up) -> 120,
/// 5 (down) -> -120; none for other buttons.
std::optional<int> wheelDeltaOfX(unsigned xButton);

/// The X buttons the grab takes.
inline constexpr unsigned kGrabbedXButtons[] = {1, 2, 3, 4, 5, 8, 9};

// --- the handler ----------------------------------------------------------------------

/// The channel's stream handler.
/// Thread: the GUI thread.
class PlayModeInputStreamHandler final : public app_host::EventChannel {
 public:
  PlayModeInputStreamHandler();
  ~PlayModeInputStreamHandler() override;

  std::string_view name() const override { return app_host::kPlayModeInputChannel; }
  /// Keeps the sink (replacing an earlier one) and grabs the buttons unless
  /// they are grabbed already. A grab that cannot be made is logged and
  /// leaves the channel silent.
  void onListen(Sink sink) override;
  /// Drops the sink and releases the grab.
  void onCancel() override;

  void sendButton(int button, bool pressed);
  void sendWheel(double deltaY);

  bool grabbed() const { return grabbed_; }

 private:
  void handleXEvent(_XEvent& ev);
  bool grab();
  void ungrab();

  Sink sink_;
  bool grabbed_ = false;
  std::unique_ptr<XEventSource> x_;
};

}  // namespace kx::host
