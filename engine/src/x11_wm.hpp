#pragma once
// X11 details of the window back end (kept apart: Xlib's macros clash with
// the engine's names).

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

}  // namespace kx::engine
