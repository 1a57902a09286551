#pragma once
// The window back end on GLFW 3.3 (X11) and the windowed frame loop.
//
// `GlfwPlugin` creates an OS window for every `Window` entity (with the
// context a render back end asks for), applies later changes of the
// component (title, size, position, decorations, resizable, visibility,
// window level, borderless full screen, cursor visibility, grab and warp,
// `CursorIcon`, focus requests), closes the window when the entity goes,
// spawns `Monitor` entities (the outputs GLFW lists, then the monitors X
// clients defined over screen area with RandR 1.5, such as virtual
// displays; both are listed at start and again when GLFW reports a change
// of monitors), and turns OS events into the engine's messages: keyboard by
// W3C key code, mouse buttons, motion, wheel (GLFW on X11 reports lines),
// cursor, focus, resize, move and close requests.
//
// Window levels and full screen are EWMH states (`_NET_WM_STATE_ABOVE`,
// `_NET_WM_STATE_BELOW`, `_NET_WM_STATE_FULLSCREEN`): with a window
// manager running they are requested with client messages (the manager
// keeps the property, stacks the window and hides its frame); without one
// (plain Xvfb) the property is written directly so it still says what was
// asked. Decorations are the Motif hints (`_MOTIF_WM_HINTS`).
//
// The loop runs a frame, then waits for an OS event, a wake of the app's
// `Waker` (other threads' news: a captured frame, a socket message) or the
// next fixed step, whichever comes first, and repeats until an `AppExit`;
// frames keep the fixed-step behaviour of the minimal loop (fixed steps
// from accumulated time). The render world draws a frame only when it
// shows something new and then wakes the loop, so a moving picture is
// followed frame by frame while a still one costs one frame per fixed step
// without drawing. Window frames are spaced by the refresh period of the
// primary window's monitor (`DisplayRefresh`, from its RandR mode; 60 Hz
// where the mode has no rate), and an expose asks for a redraw.
//
// The loop draws on the app's render thread (`App::start_render_thread`),
// which makes the GL contexts current there; windows are created and
// destroyed here only while it is idle. `run_glfw_frame` draws inline.

namespace kx::engine {

class App;

struct GlfwPlugin {
  void build(App& app) const;
};

/// The windowed frame loop (set as the runner by `GlfwPlugin`).
class AppExit;
AppExit run_glfw_loop(App& app);
/// One turn of that loop: OS events, then a frame (tests step with it).
void run_glfw_frame(App& app);

struct RawWindowHandle;
/// The X11 window id of an open window (0 when it has none).
unsigned long x11_window_of(const RawWindowHandle& handle);

}  // namespace kx::engine
