#pragma once
// X11 details of the window back end (kept apart: Xlib's macros clash with
// the engine's names).

#include <string>
#include <vector>

struct GLFWwindow;

namespace kx::engine {

/// Adds or removes one `_NET_WM_STATE` atom (e.g. "_NET_WM_STATE_ABOVE"):
/// a request to the window manager when one manages the mapped window,
/// otherwise the property itself.
void x11_set_wm_state(GLFWwindow* window, const char* state_name, bool enable);

/// The X window id of a GLFW window.
unsigned long x11_window_id(GLFWwindow* window);

/// Shows the four-way "move" arrow over the window.
void x11_show_move_cursor(GLFWwindow* window);

/// Moves the pointer to (x, y) of the window (screen coordinates), focused
/// or not.
void x11_warp_pointer(GLFWwindow* window, int x, int y);

/// A monitor that an X client defined over screen area (RandR 1.5, as
/// `xrandr --setmonitor` or a virtual display does) rather than one the
/// server made for an output. GLFW 3.3 lists outputs only.
struct X11ClientMonitor {
  std::string name;
  int x = 0, y = 0;
  int width = 0, height = 0;
};

/// The active client-defined monitors of the default screen, in the
/// server's order; empty without RandR 1.5.
std::vector<X11ClientMonitor> x11_client_monitors();

}  // namespace kx::engine
