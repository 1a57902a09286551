#include "platform_x11/error_trap.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"

namespace kx::platform::x11 {

int trap_handler(Display* dpy, XErrorEvent* ev);

namespace {
thread_local ErrorTrap* t_innermost = nullptr;
using Handler = int (*)(Display*, XErrorEvent*);
std::atomic<Handler> g_previous{nullptr};
constexpr std::string_view kLog = "platform::x11";

// Never destroyed: connections held by static objects close after every
// other static is gone.
std::mutex& logged_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<Display*>& logged_displays() {  // guarded by logged_mutex()
  static auto* displays = new std::vector<Display*>;
  return *displays;
}

bool is_logged(Display* dpy) {
  std::lock_guard lock(logged_mutex());
  const auto& r = logged_displays();
  return std::find(r.begin(), r.end(), dpy) != r.end();
}

void install_handler() {
  // Install (again) in case someone replaced the handler since; keep what
  // was there for the errors no trap watches.
  Handler before = XSetErrorHandler(trap_handler);
  if (before != nullptr && before != &trap_handler) g_previous.store(before);
}

/// True when the server has answered every request sent on `dpy`, so that
/// no error of them can still arrive.
bool all_answered(Display* dpy) { return LastKnownRequestProcessed(dpy) == NextRequest(dpy) - 1; }
}  // namespace

void forget_logged_display(Display* dpy) {
  std::lock_guard lock(logged_mutex());
  auto& r = logged_displays();
  r.erase(std::remove(r.begin(), r.end(), dpy), r.end());
}

void log_unwatched_errors(Display* dpy) {
  install_handler();
  std::lock_guard lock(logged_mutex());
  auto& r = logged_displays();
  if (std::find(r.begin(), r.end(), dpy) == r.end()) r.push_back(dpy);
}

int trap_handler(Display* dpy, XErrorEvent* ev) {
  for (ErrorTrap* t = t_innermost; t; t = t->outer_) {
    if (t->dpy_ != dpy) continue;
    if (t->error_ == 0) t->error_ = ev->error_code;
    return 0;
  }
  if (is_logged(dpy)) {
    char text[128] = {};
    XGetErrorText(dpy, ev->error_code, text, sizeof text);
    KX_WARN(kLog, "X request {} failed: {}", static_cast<int>(ev->request_code), text);
    return 0;
  }
  if (Handler previous = g_previous.load()) return previous(dpy, ev);
  return 0;
}

ErrorTrap::ErrorTrap(Display* dpy) : dpy_(dpy), outer_(t_innermost) {
  install_handler();
  t_innermost = this;
}

ErrorTrap::~ErrorTrap() {
  // Errors of requests made inside the trap must not reach the outer handler.
  if (!all_answered(dpy_)) XSync(dpy_, False);
  t_innermost = outer_;
}

int ErrorTrap::sync() {
  if (!all_answered(dpy_)) XSync(dpy_, False);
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
