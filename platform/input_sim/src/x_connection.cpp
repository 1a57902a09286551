#include "x_connection.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"

namespace kx::platform::x11_input {
namespace {

constexpr std::string_view kLog = "platform::input_sim";

// Never destroyed: connections held by static objects close after every
// other static is gone.
std::mutex& registry_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<Display*>& registry() {  // guarded by registry_mutex()
  static auto* displays = new std::vector<Display*>;
  return *displays;
}
XErrorHandler& previous_handler() {  // written once, under the call_once
  static XErrorHandler previous = nullptr;
  return previous;
}
thread_local XErrorTrap* innermost = nullptr;

bool is_ours(Display* dpy) {
  std::lock_guard lock(registry_mutex());
  const auto& r = registry();
  return std::find(r.begin(), r.end(), dpy) != r.end();
}

void install_handler_once() {
  static std::once_flag once;
  std::call_once(once, [] { previous_handler() = XSetErrorHandler(&trap_error); });
}

}  // namespace

int trap_error(Display* dpy, XErrorEvent* e) {
  for (XErrorTrap* t = innermost; t; t = t->outer_) {
    if (t->dpy_ != dpy) continue;
    if (t->error_ == 0) t->error_ = e->error_code;
    return 0;
  }
  if (is_ours(dpy)) {
    char text[128] = {};
    XGetErrorText(dpy, e->error_code, text, sizeof text);
    KX_WARN(kLog, "X request {} failed: {}", static_cast<int>(e->request_code), text);
    return 0;
  }
  XErrorHandler previous = previous_handler();
  return previous ? previous(dpy, e) : 0;
}

void DisplayCloser::operator()(Display* d) const {
  if (!d) return;
  XCloseDisplay(d);
  std::lock_guard lock(registry_mutex());
  auto& r = registry();
  r.erase(std::remove(r.begin(), r.end(), d), r.end());
}

DisplayPtr open_display() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  install_handler_once();
  Display* d = XOpenDisplay(name);
  if (!d) return nullptr;
  std::lock_guard lock(registry_mutex());
  registry().push_back(d);
  return DisplayPtr(d);
}

std::string no_display_text() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return "no X display ($DISPLAY is not set)";
  return fmt::format("cannot open the X display {}", name);
}

XErrorTrap::XErrorTrap(Display* dpy) : dpy_(dpy), outer_(innermost) {
  XSync(dpy_, False);  // errors of earlier requests are not ours to catch
  error_ = 0;
  innermost = this;
}

XErrorTrap::~XErrorTrap() {
  XSync(dpy_, False);
  innermost = outer_;
}

int XErrorTrap::sync() {
  XSync(dpy_, False);
  const int e = error_;
  error_ = 0;
  return e;
}

std::string XErrorTrap::check(const char* what) {
  const int e = sync();
  if (e == 0) return {};
  char text[128] = {};
  XGetErrorText(dpy_, e, text, sizeof text);
  return fmt::format("{}: {}", what, text);
}

}  // namespace kx::platform::x11_input
