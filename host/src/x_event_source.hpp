#pragma once
// An own connection to the X server whose events are handled on the GUI
// thread, beside Qt's connection: the socket is watched by a QSocketNotifier,
// and whatever Xlib has already queued is handled before the event loop
// sleeps.
//
// Xlib's headers define macros (Status, Bool, None ...) that clash with Qt's,
// so this header names the Xlib types by their struct tags only; files that
// include Xlib do so after every Qt header.

#include <QObject>

#include <functional>
#include <memory>

struct _XDisplay;
union _XEvent;

class QSocketNotifier;

namespace kx::host {

class XEventSource : public QObject {
 public:
  using Handler = std::function<void(_XEvent&)>;
  /// Null when no X display can be opened ($DISPLAY unset or unreachable).
  static std::unique_ptr<XEventSource> open(Handler handler);
  ~XEventSource() override;

  _XDisplay* display() const { return dpy_.get(); }
  /// Handles every event that has arrived.
  void drain();

 private:
  struct Closer {
    void operator()(_XDisplay* dpy) const;
  };
  XEventSource(_XDisplay* dpy, Handler handler);

  std::unique_ptr<_XDisplay, Closer> dpy_;
  Handler handler_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kx::host
