#include "platform_x11/error_trap.hpp"

#include <atomic>

#include <fmt/format.h>

namespace kx::platform::x11 {

namespace {
thread_local ErrorTrap* t_innermost = nullptr;
using Handler = int (*)(Display*, XErrorEvent*);
std::atomic<Handler> g_previous{nullptr};
}  // namespace

int trap_handler(Display* dpy, XErrorEvent* ev) {
  for (ErrorTrap* t = t_innermost; t; t = t->outer_) {
    if (t->dpy_ != dpy) continue;
    if (t->error_ == 0) t->error_ = ev->error_code;
    return 0;
  }
  if (Handler previous = g_previous.load()) return previous(dpy, ev);
  return 0;
}

ErrorTrap::ErrorTrap(Display* dpy) : dpy_(dpy), outer_(t_innermost) {
  // Install (again) in case someone replaced the handler since; keep what
  // was there for the errors no trap watches.
  Handler before = XSetErrorHandler(trap_handler);
  if (before != nullptr && before != &trap_handler) g_previous.store(before);
  t_innermost = this;
}

ErrorTrap::~ErrorTrap() {
  // Errors of requests made inside the trap must not reach the outer handler.
  XSync(dpy_, False);
  t_innermost = outer_;
}

int ErrorTrap::sync() {
  XSync(dpy_, False);
  return error_;
}

std::optional<std::string> ErrorTrap::check(std::string_view what) {
  int code = sync();
  if (code == 0) return std::nullopt;
  clear();
  char text[256] = {};
  XGetErrorText(dpy_, code, text, sizeof text);
  return fmt::format("{}: {}", what, text);
}

const char* error_name(int code) {
  switch (code) {
    case Success: return "Success";
    case BadRequest: return "BadRequest";
    case BadValue: return "BadValue";
    case BadWindow: return "BadWindow";
    case BadPixmap: return "BadPixmap";
    case BadAtom: return "BadAtom";
    case BadCursor: return "BadCursor";
    case BadFont: return "BadFont";
    case BadMatch: return "BadMatch";
    case BadDrawable: return "BadDrawable";
    case BadAccess: return "BadAccess";
    case BadAlloc: return "BadAlloc";
    case BadColor: return "BadColor";
    case BadGC: return "BadGC";
    case BadIDChoice: return "BadIDChoice";
    case BadName: return "BadName";
    case BadLength: return "BadLength";
    case BadImplementation: return "BadImplementation";
    default: return "X extension error";
  }
}

}  // namespace kx::platform::x11
