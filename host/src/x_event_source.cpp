#include "x_event_source.hpp"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QThread>

// Xlib after Qt (see the header).
#include "platform_x11/display.hpp"

namespace kx::host {

void XEventSource::Closer::operator()(_XDisplay* dpy) const {
  if (dpy) XCloseDisplay(dpy);
}

std::unique_ptr<XEventSource> XEventSource::open(Handler handler) {
  auto dpy = platform::x11::open_display();
  if (!dpy) return nullptr;
  return std::unique_ptr<XEventSource>(new XEventSource(dpy.release(), std::move(handler)));
}

XEventSource::XEventSource(_XDisplay* dpy, Handler handler) : dpy_(dpy), handler_(std::move(handler)) {
  notifier_ = new QSocketNotifier(ConnectionNumber(dpy), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &XEventSource::drain);
  // Replies read by a request (XSync and the like) may bring events along
  // into Xlib's queue without the socket becoming readable again.
  if (auto* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread()))
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &XEventSource::drain);
}

XEventSource::~XEventSource() {
  // The notifier goes before the connection it watches is closed.
  delete notifier_;
}

void XEventSource::drain() {
  Display* dpy = dpy_.get();
  while (XPending(dpy) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    handler_(ev);
  }
}

}  // namespace kx::host
