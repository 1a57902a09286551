#include "play_mode_input.hpp"

#include <cmath>

#include "base/log.hpp"
#include "x_event_source.hpp"

// Xlib after Qt (see x_event_source.hpp).
#include "platform_x11/error_trap.hpp"

namespace kx::host {
namespace {
constexpr std::string_view kLog = "kelmoxr::play_mode_input";
constexpr unsigned kGrabMask = ButtonPressMask | ButtonReleaseMask;
}  // namespace

QVariantMap buttonEvent(int button, bool pressed) {
  return {{"type", QStringLiteral("button")}, {"button", qint32{button}}, {"pressed", pressed}};
}

QVariantMap wheelEvent(double deltaY) { return {{"type", QStringLiteral("wheel")}, {"deltaY", deltaY}}; }

std::optional<double> wheelDeltaY(int delta) {
  const double deltaY = -(delta / 120.0) * 100.0;
  if (std::abs(deltaY) < 0.01) return std::nullopt;
  return deltaY;
}

std::optional<int> channelButtonOfX(unsigned xButton) {
  switch (xButton) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4:
    case 5:
    case 6:
    case 7: return std::nullopt;
    case 8: return 3;
    default: return xButton > 8 ? std::optional<int>(4) : std::nullopt;
  }
}

std::optional<int> wheelDeltaOfX(unsigned xButton) {
  if (xButton == 4) return 120;
  if (xButton == 5) return -120;
  return std::nullopt;
}

PlayModeInputStreamHandler::PlayModeInputStreamHandler()
    : x_(XEventSource::open([this](_XEvent& ev) { handleXEvent(ev); })) {
  if (!x_) KX_WARN(kLog, "no X display: the play-mode mouse channel stays silent");
}

PlayModeInputStreamHandler::~PlayModeInputStreamHandler() { ungrab(); }

void PlayModeInputStreamHandler::onListen(Sink sink) {
  sink_ = std::move(sink);
  if (!grabbed_) grabbed_ = grab();
}

void PlayModeInputStreamHandler::onCancel() {
  sink_ = nullptr;
  ungrab();
}

void PlayModeInputStreamHandler::sendButton(int button, bool pressed) {
  if (sink_) sink_(buttonEvent(button, pressed));
}

void PlayModeInputStreamHandler::sendWheel(double deltaY) {
  if (sink_) sink_(wheelEvent(deltaY));
}

bool PlayModeInputStreamHandler::grab() {
  if (!x_) return false;
  Display* dpy = x_->display();
  const Window root = DefaultRootWindow(dpy);
  platform::x11::ErrorTrap trap(dpy);
  for (unsigned b : kGrabbedXButtons)
    XGrabButton(dpy, b, AnyModifier, root, False, kGrabMask, GrabModeAsync, GrabModeAsync, None, None);
  if (auto error = trap.check("grabbing the mouse buttons")) {
    KX_WARN(kLog, "{} (another program holds a button grab); the play-mode mouse channel stays silent", *error);
    for (unsigned b : kGrabbedXButtons) XUngrabButton(dpy, b, AnyModifier, root);
    trap.sync();
    return false;
  }
  KX_DEBUG(kLog, "mouse buttons grabbed");
  return true;
}

void PlayModeInputStreamHandler::ungrab() {
  if (!grabbed_ || !x_) return;
  grabbed_ = false;
  Display* dpy = x_->display();
  const Window root = DefaultRootWindow(dpy);
  for (unsigned b : kGrabbedXButtons) XUngrabButton(dpy, b, AnyModifier, root);
  // A button held right now keeps the grab active until it is released.
  XUngrabPointer(dpy, CurrentTime);
  XSync(dpy, False);
  KX_DEBUG(kLog, "mouse buttons released");
}

void PlayModeInputStreamHandler::handleXEvent(_XEvent& ev) {
  if (ev.type != ButtonPress && ev.type != ButtonRelease) return;
  // Events still queued from before a cancel go nowhere.
  if (!sink_) return;
  const bool pressed = ev.type == ButtonPress;
  const unsigned b = ev.xbutton.button;
  if (auto button = channelButtonOfX(b)) {
    sendButton(*button, pressed);
  } else if (auto delta = wheelDeltaOfX(b)) {
    // One notch is a press and a release; the press carries it.
    if (pressed) {
      if (auto deltaY = wheelDeltaY(*delta)) sendWheel(*deltaY);
    }
  }
}

}  // namespace kx::host
