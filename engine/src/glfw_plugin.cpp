#include "engine/glfw_plugin.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/log.hpp"
#include "engine/app.hpp"
#include "engine/input.hpp"
#include "engine/render/render_plugin.hpp"
#include "engine/window.hpp"
#include "glfw_keys.hpp"
#include "glfw_library.hpp"
#include "x11_wm.hpp"

namespace kx::engine {

namespace {

constexpr std::string_view kLog = "engine::window";

// ---- state ----

struct GlfwState;
// GLFW's monitor callback has no user pointer.
GlfwState* g_state_for_monitor_callback = nullptr;

struct WindowRecord {
  GLFWwindow* handle = nullptr;
  Window applied;
  std::optional<CursorIcon> applied_icon;
  std::optional<glm::vec2> last_cursor;
  struct GlfwState* state = nullptr;
  Entity entity;
};

struct GlfwState {
  std::shared_ptr<GlfwLibrary> glfw;
  App* app = nullptr;
  World* world = nullptr;
  std::unordered_map<Entity, std::unique_ptr<WindowRecord>> windows;
  std::unordered_map<GLFWmonitor*, Entity> monitors;
  /// Monitors that X clients defined (by RandR monitor name).
  std::unordered_map<std::string, Entity> client_monitors;
  bool monitors_dirty = true;
  /// A window moved or resized, or the monitors changed: the refresh
  /// period the frames are spaced by is looked up again.
  bool refresh_dirty = true;
  std::unordered_map<int, GLFWcursor*> cursors;

  ~GlfwState() {
    if (g_state_for_monitor_callback == this) g_state_for_monitor_callback = nullptr;
    for (auto& [e, rec] : windows) glfwDestroyWindow(rec->handle);
    for (auto& [shape, c] : cursors) glfwDestroyCursor(c);
  }
};

// Owned by the app's world (a resource), so windows close with the app.
struct GlfwResource {
  std::shared_ptr<GlfwState> state;
};

WindowRecord* record_of(GLFWwindow* w) { return static_cast<WindowRecord*>(glfwGetWindowUserPointer(w)); }

template <class M>
void write(WindowRecord* rec, M message) {
  rec->state->world->write_message(std::move(message));
}

Window* window_component(WindowRecord* rec) { return rec->state->world->get<Window>(rec->entity); }

float scale_of(GLFWwindow* w) {
  float sx = 1.0f, sy = 1.0f;
  glfwGetWindowContentScale(w, &sx, &sy);
  return sx > 0.0f ? sx : 1.0f;
}

void on_key(GLFWwindow* w, int key, int, int action, int) {
  WindowRecord* rec = record_of(w);
  const auto code = key_code_from_glfw(key);
  if (rec == nullptr || !code) return;
  write(rec, KeyboardInput{*code, action == GLFW_RELEASE ? ButtonState::Released : ButtonState::Pressed,
                           action == GLFW_REPEAT});
}

void on_mouse_button(GLFWwindow* w, int button, int action, int) {
  WindowRecord* rec = record_of(w);
  if (rec == nullptr) return;
  MouseButton b;
  switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT: b = MouseButton::Left; break;
    case GLFW_MOUSE_BUTTON_RIGHT: b = MouseButton::Right; break;
    case GLFW_MOUSE_BUTTON_MIDDLE: b = MouseButton::Middle; break;
    case GLFW_MOUSE_BUTTON_4: b = MouseButton::Back; break;
    case GLFW_MOUSE_BUTTON_5: b = MouseButton::Forward; break;
    default: b = mouse_button_other(static_cast<std::uint16_t>(button)); break;
  }
  write(rec, MouseButtonInput{b, action == GLFW_RELEASE ? ButtonState::Released : ButtonState::Pressed});
}

void on_cursor_pos(GLFWwindow* w, double x, double y) {
  WindowRecord* rec = record_of(w);
  if (rec == nullptr) return;
  // Screen coordinates to framebuffer pixels.
  int ww = 1, wh = 1, fw = 1, fh = 1;
  glfwGetWindowSize(w, &ww, &wh);
  glfwGetFramebufferSize(w, &fw, &fh);
  const glm::vec2 p(static_cast<float>(x) * static_cast<float>(fw) / static_cast<float>(std::max(ww, 1)),
                    static_cast<float>(y) * static_cast<float>(fh) / static_cast<float>(std::max(wh, 1)));
  std::optional<glm::vec2> delta;
  if (rec->last_cursor) {
    delta = p - *rec->last_cursor;
    write(rec, MouseMotion{*delta});
  }
  rec->last_cursor = p;
  if (Window* win = window_component(rec)) win->cursor_position_ = p;
  write(rec, CursorMoved{rec->entity, p, delta});
}

void on_cursor_enter(GLFWwindow* w, int entered) {
  WindowRecord* rec = record_of(w);
  if (rec == nullptr) return;
  if (entered) {
    write(rec, CursorEntered{rec->entity});
  } else {
    if (Window* win = window_component(rec)) win->cursor_position_.reset();
    write(rec, CursorLeft{rec->entity});
  }
}

void on_scroll(GLFWwindow* w, double x, double y) {
  if (WindowRecord* rec = record_of(w)) {
    write(rec, MouseWheel{MouseScrollUnit::Line, static_cast<float>(x), static_cast<float>(y)});
  }
}

void on_focus(GLFWwindow* w, int focused) {
  WindowRecord* rec = record_of(w);
  if (rec == nullptr) return;
  if (Window* win = window_component(rec)) win->focused = focused != 0;
  rec->applied.focused = focused != 0;
  write(rec, WindowFocused{rec->entity, focused != 0});
}

void on_framebuffer_size(GLFWwindow* w, int width, int height) {
  WindowRecord* rec = record_of(w);
  if (rec == nullptr || width <= 0 || height <= 0) return;
  rec->state->refresh_dirty = true;
  const float scale = scale_of(w);
  WindowResolution res{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), scale};
  rec->applied.resolution = res;
  if (Window* win = window_component(rec)) win->resolution = res;
  write(rec, WindowResized{rec->entity, res.width(), res.height()});
}

void on_pos(GLFWwindow* w, int x, int y) {
  if (WindowRecord* rec = record_of(w)) {
    rec->state->refresh_dirty = true;
    write(rec, WindowMoved{rec->entity, glm::ivec2(x, y)});
  }
}

// The window system lost the window's picture (an expose): draw it again.
void on_refresh(GLFWwindow* w) {
  if (WindowRecord* rec = record_of(w)) rec->state->world->init_resource<RedrawRequest>().requested = true;
}

void on_close(GLFWwindow* w) {
  glfwSetWindowShouldClose(w, GLFW_FALSE);
  if (WindowRecord* rec = record_of(w)) write(rec, WindowCloseRequested{rec->entity});
}

void on_monitor(GLFWmonitor*, int) {
  if (g_state_for_monitor_callback != nullptr) {
    g_state_for_monitor_callback->monitors_dirty = true;
    g_state_for_monitor_callback->refresh_dirty = true;
  }
}

// ---- monitors ----

Monitor describe(GLFWmonitor* m) {
  Monitor out;
  if (const char* name = glfwGetMonitorName(m)) out.name = std::string(name);
  glfwGetMonitorPos(m, &out.physical_position.x, &out.physical_position.y);
  if (const GLFWvidmode* mode = glfwGetVideoMode(m)) {
    out.physical_width = static_cast<std::uint32_t>(std::max(mode->width, 0));
    out.physical_height = static_cast<std::uint32_t>(std::max(mode->height, 0));
    if (mode->refreshRate > 0) out.refresh_rate_millihertz = static_cast<std::uint32_t>(mode->refreshRate) * 1000;
  }
  float sx = 1.0f, sy = 1.0f;
  glfwGetMonitorContentScale(m, &sx, &sy);
  out.scale_factor = sx > 0.0f ? sx : 1.0f;
  return out;
}

void sync_monitors(GlfwState& s, World& world) {
  if (!s.monitors_dirty) return;
  s.monitors_dirty = false;
  int count = 0;
  GLFWmonitor** list = glfwGetMonitors(&count);
  GLFWmonitor* primary = glfwGetPrimaryMonitor();
  std::vector<GLFWmonitor*> present(list, list + std::max(count, 0));
  for (auto it = s.monitors.begin(); it != s.monitors.end();) {
    if (std::find(present.begin(), present.end(), it->first) == present.end()) {
      world.despawn(it->second);
      it = s.monitors.erase(it);
    } else {
      ++it;
    }
  }
  for (GLFWmonitor* m : present) {
    auto it = s.monitors.find(m);
    if (it == s.monitors.end()) {
      const Entity e = world.spawn(describe(m));
      s.monitors.emplace(m, e);
    } else {
      world.insert(it->second, describe(m));
    }
    const Entity e = s.monitors[m];
    if (m == primary) {
      world.insert(e, PrimaryMonitor{});
    } else {
      world.remove<PrimaryMonitor>(e);
    }
  }
  // Monitors defined over screen area (virtual displays among them) are
  // monitors too, after the outputs.
  const std::vector<X11ClientMonitor> areas = x11_client_monitors();
  for (auto it = s.client_monitors.begin(); it != s.client_monitors.end();) {
    const bool listed = std::any_of(areas.begin(), areas.end(), [&](const auto& a) { return a.name == it->first; });
    if (!listed) {
      world.despawn(it->second);
      it = s.client_monitors.erase(it);
    } else {
      ++it;
    }
  }
  for (const X11ClientMonitor& a : areas) {
    Monitor m;
    m.name = a.name;
    m.physical_position = glm::ivec2(a.x, a.y);
    m.physical_width = static_cast<std::uint32_t>(a.width);
    m.physical_height = static_cast<std::uint32_t>(a.height);
    auto it = s.client_monitors.find(a.name);
    if (it == s.client_monitors.end()) {
      s.client_monitors.emplace(a.name, world.spawn(std::move(m)));
    } else {
      world.insert(it->second, std::move(m));
    }
  }
}

/// A monitor's rectangle in desktop pixels.
struct MonitorArea {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<MonitorArea> area_of(GLFWmonitor* m) {
  const GLFWvidmode* mode = m != nullptr ? glfwGetVideoMode(m) : nullptr;
  if (mode == nullptr) return std::nullopt;
  MonitorArea a;
  glfwGetMonitorPos(m, &a.x, &a.y);
  a.width = mode->width;
  a.height = mode->height;
  return a;
}

GLFWmonitor* resolve_monitor(GlfwState& s, const MonitorSelection& sel, GLFWwindow* window) {
  int count = 0;
  GLFWmonitor** list = glfwGetMonitors(&count);
  switch (sel.kind) {
    case MonitorSelection::Kind::Primary:
      return glfwGetPrimaryMonitor();
    case MonitorSelection::Kind::Index:
      return sel.index < static_cast<std::size_t>(count) ? list[sel.index] : nullptr;
    case MonitorSelection::Kind::Entity:
      for (auto& [m, e] : s.monitors) {
        if (e == sel.entity) return m;
      }
      return nullptr;
    case MonitorSelection::Kind::Current:
      break;
  }
  if (window != nullptr) {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &w, &h);
    const int cx = x + w / 2, cy = y + h / 2;
    for (int i = 0; i < count; ++i) {
      int mx = 0, my = 0;
      glfwGetMonitorPos(list[i], &mx, &my);
      const GLFWvidmode* mode = glfwGetVideoMode(list[i]);
      if (mode != nullptr && cx >= mx && cx < mx + mode->width && cy >= my && cy < my + mode->height) return list[i];
    }
  }
  return glfwGetPrimaryMonitor();
}

/// The rectangle of the selected monitor: an output's, or a client-defined
/// monitor's when the selection names its entity.
std::optional<MonitorArea> resolve_area(GlfwState& s, const MonitorSelection& sel, GLFWwindow* window) {
  if (sel.kind == MonitorSelection::Kind::Entity) {
    for (auto& [name, e] : s.client_monitors) {
      if (e != sel.entity) continue;
      const Monitor* m = s.world->get<Monitor>(e);
      if (m == nullptr) return std::nullopt;
      return MonitorArea{m->physical_position.x, m->physical_position.y, static_cast<int>(m->physical_width),
                         static_cast<int>(m->physical_height)};
    }
  }
  return area_of(resolve_monitor(s, sel, window));
}

// ---- applying a `Window` ----

void apply_position(GlfwState& s, WindowRecord& rec, const Window& w) {
  switch (w.position.kind) {
    case WindowPosition::Kind::Automatic:
      break;
    case WindowPosition::Kind::At:
      glfwSetWindowPos(rec.handle, w.position.position.x, w.position.position.y);
      break;
    case WindowPosition::Kind::Centered: {
      const std::optional<MonitorArea> m = resolve_area(s, w.position.monitor, rec.handle);
      if (!m) {
        KX_WARN(kLog, "no monitor to centre the window on");
        break;
      }
      int ww = 0, wh = 0;
      glfwGetWindowSize(rec.handle, &ww, &wh);
      glfwSetWindowPos(rec.handle, m->x + (m->width - ww) / 2, m->y + (m->height - wh) / 2);
      break;
    }
  }
}

void apply_level(WindowRecord& rec, WindowLevel level) {
  x11_set_wm_state(rec.handle, "_NET_WM_STATE_ABOVE", level == WindowLevel::AlwaysOnTop);
  x11_set_wm_state(rec.handle, "_NET_WM_STATE_BELOW", level == WindowLevel::AlwaysOnBottom);
}

void apply_mode(GlfwState& s, WindowRecord& rec, const Window& w) {
  if (w.mode == WindowMode::BorderlessFullscreen) {
    const std::optional<MonitorArea> m = resolve_area(s, w.mode_monitor, rec.handle);
    if (!m) {
      KX_WARN(kLog, "no monitor for borderless full screen");
      return;
    }
    glfwSetWindowAttrib(rec.handle, GLFW_DECORATED, GLFW_FALSE);
    glfwSetWindowMonitor(rec.handle, nullptr, m->x, m->y, m->width, m->height, GLFW_DONT_CARE);
    x11_set_wm_state(rec.handle, "_NET_WM_STATE_FULLSCREEN", true);
  } else {
    x11_set_wm_state(rec.handle, "_NET_WM_STATE_FULLSCREEN", false);
    glfwSetWindowAttrib(rec.handle, GLFW_DECORATED, w.decorations ? GLFW_TRUE : GLFW_FALSE);
    glfwSetWindowSize(rec.handle, static_cast<int>(w.resolution.physical_width),
                      static_cast<int>(w.resolution.physical_height));
    apply_position(s, rec, w);
  }
}

void apply_cursor_options(WindowRecord& rec, const CursorOptions& c) {
  int mode = GLFW_CURSOR_NORMAL;
  if (c.grab_mode == CursorGrabMode::Locked) {
    mode = GLFW_CURSOR_DISABLED;
  } else if (!c.visible) {
    mode = GLFW_CURSOR_HIDDEN;
  }
  glfwSetInputMode(rec.handle, GLFW_CURSOR, mode);
}

void apply_icon(GlfwState& s, WindowRecord& rec, SystemCursorIcon icon) {
  if (icon == SystemCursorIcon::Move) {
    // GLFW 3.3 has no four-way arrow; the X cursor font has.
    x11_show_move_cursor(rec.handle);
    return;
  }
  int shape = 0;
  switch (icon) {
    case SystemCursorIcon::Pointer: shape = GLFW_HAND_CURSOR; break;
    case SystemCursorIcon::Text: shape = GLFW_IBEAM_CURSOR; break;
    case SystemCursorIcon::Crosshair: shape = GLFW_CROSSHAIR_CURSOR; break;
    case SystemCursorIcon::EwResize: shape = GLFW_HRESIZE_CURSOR; break;
    case SystemCursorIcon::NsResize: shape = GLFW_VRESIZE_CURSOR; break;
    default: shape = 0; break;
  }
  GLFWcursor* cursor = nullptr;
  if (shape != 0) {
    auto& slot = s.cursors[shape];
    if (slot == nullptr) slot = glfwCreateStandardCursor(shape);
    cursor = slot;
  }
  glfwSetCursor(rec.handle, cursor);
}

void create_window(GlfwState& s, World& world, Entity e, Window& w) {
  SurfaceRequirements req;
  if (const auto* r = world.get_resource<RenderSurfaceRequirements>()) req = r->value;
  glfwDefaultWindowHints();
  if (req.opengl) {
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  } else {
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  }
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, w.resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, w.decorations ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_TRUE);
  GLFWwindow* previous = glfwGetCurrentContext();
  GLFWwindow* handle = glfwCreateWindow(static_cast<int>(std::max<std::uint32_t>(w.resolution.physical_width, 1)),
                                        static_cast<int>(std::max<std::uint32_t>(w.resolution.physical_height, 1)),
                                        w.title.c_str(), nullptr, static_cast<GLFWwindow*>(req.share_context));
  glfwDefaultWindowHints();
  if (previous != nullptr) glfwMakeContextCurrent(previous);
  if (handle == nullptr) {
    KX_ERROR(kLog, "window '{}' cannot be created", w.title);
    // Keep trying on later frames would flood the log: mark it created.
    world.insert(e, RawWindowHandle{nullptr});
    return;
  }
  auto rec = std::make_unique<WindowRecord>();
  rec->handle = handle;
  rec->state = &s;
  rec->entity = e;
  glfwSetWindowUserPointer(handle, rec.get());
  glfwSetKeyCallback(handle, on_key);
  glfwSetMouseButtonCallback(handle, on_mouse_button);
  glfwSetCursorPosCallback(handle, on_cursor_pos);
  glfwSetCursorEnterCallback(handle, on_cursor_enter);
  glfwSetScrollCallback(handle, on_scroll);
  glfwSetWindowFocusCallback(handle, on_focus);
  glfwSetFramebufferSizeCallback(handle, on_framebuffer_size);
  glfwSetWindowPosCallback(handle, on_pos);
  glfwSetWindowCloseCallback(handle, on_close);
  glfwSetWindowRefreshCallback(handle, on_refresh);

  apply_level(*rec, w.window_level);
  if (w.mode == WindowMode::BorderlessFullscreen) {
    apply_mode(s, *rec, w);
  } else {
    apply_position(s, *rec, w);
  }
  apply_cursor_options(*rec, w.cursor_options);
  if (const CursorIcon* icon = world.get<CursorIcon>(e)) {
    apply_icon(s, *rec, icon->icon);
    rec->applied_icon = *icon;
  }
  if (w.visible) glfwShowWindow(handle);
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(handle, &fw, &fh);
  if (fw > 0 && fh > 0) {
    w.resolution = WindowResolution{static_cast<std::uint32_t>(fw), static_cast<std::uint32_t>(fh), scale_of(handle)};
  }
  rec->applied = w;
  s.refresh_dirty = true;
  s.windows.emplace(e, std::move(rec));
  world.insert(e, RawWindowHandle{handle, x11_window_id(handle)});
  world.write_message(WindowCreated{e});
}

void update_window(GlfwState& s, World& world, Entity e, WindowRecord& rec, Window& w) {
  Window& a = rec.applied;
  if (w.title != a.title) glfwSetWindowTitle(rec.handle, w.title.c_str());
  if (w.resizable != a.resizable) glfwSetWindowAttrib(rec.handle, GLFW_RESIZABLE, w.resizable ? GLFW_TRUE : GLFW_FALSE);
  if (w.window_level != a.window_level) apply_level(rec, w.window_level);
  const bool mode_changed = w.mode != a.mode || (w.mode == WindowMode::BorderlessFullscreen && !(w.mode_monitor == a.mode_monitor));
  if (mode_changed) {
    apply_mode(s, rec, w);
  } else if (w.mode == WindowMode::Windowed) {
    if (w.decorations != a.decorations) {
      glfwSetWindowAttrib(rec.handle, GLFW_DECORATED, w.decorations ? GLFW_TRUE : GLFW_FALSE);
    }
    if (w.resolution.physical_width != a.resolution.physical_width ||
        w.resolution.physical_height != a.resolution.physical_height) {
      glfwSetWindowSize(rec.handle, static_cast<int>(std::max<std::uint32_t>(w.resolution.physical_width, 1)),
                        static_cast<int>(std::max<std::uint32_t>(w.resolution.physical_height, 1)));
    }
    if (!(w.position == a.position)) apply_position(s, rec, w);
  }
  if (w.visible != a.visible) {
    if (w.visible) {
      glfwShowWindow(rec.handle);
    } else {
      glfwHideWindow(rec.handle);
    }
  }
  if (!(w.cursor_options == a.cursor_options)) apply_cursor_options(rec, w.cursor_options);
  // Setting `focused` asks for the keyboard focus; the back end reports
  // the outcome through it.
  if (w.focused && !a.focused) glfwFocusWindow(rec.handle);
  if (w.cursor_warp_) {
    int ww = 1, wh = 1, fw = 1, fh = 1;
    glfwGetWindowSize(rec.handle, &ww, &wh);
    glfwGetFramebufferSize(rec.handle, &fw, &fh);
    const double x = w.cursor_warp_->x * static_cast<float>(ww) / static_cast<float>(std::max(fw, 1));
    const double y = w.cursor_warp_->y * static_cast<float>(wh) / static_cast<float>(std::max(fh, 1));
    // GLFW moves the pointer only over a focused window; a warp that comes
    // with a focus request must not wait for the window manager.
    if (glfwGetWindowAttrib(rec.handle, GLFW_FOCUSED)) {
      glfwSetCursorPos(rec.handle, x, y);
    } else {
      x11_warp_pointer(rec.handle, static_cast<int>(x), static_cast<int>(y));
    }
    w.cursor_warp_.reset();
  }
  if (const CursorIcon* icon = world.get<CursorIcon>(e); icon != nullptr && (!rec.applied_icon || !(*icon == *rec.applied_icon))) {
    apply_icon(s, rec, icon->icon);
    rec.applied_icon = *icon;
  }
  a = w;
}

/// Frames are spaced by this where the mode of the window's monitor gives
/// no rate (Xvfb's outputs, monitors defined over screen area).
constexpr int kDefaultRefreshHz = 60;

/// Looks up the refresh period of the monitor under the primary window (else
/// the first visible one) for `DisplayRefresh`.
void update_display_refresh(GlfwState& s, World& world) {
  if (!s.refresh_dirty) return;
  s.refresh_dirty = false;
  GLFWwindow* window = nullptr;
  if (const auto primary = primary_window(world)) {
    if (auto it = s.windows.find(*primary); it != s.windows.end()) window = it->second->handle;
  }
  for (auto it = s.windows.begin(); window == nullptr && it != s.windows.end(); ++it) {
    if (it->second->applied.visible) window = it->second->handle;
  }
  int hz = 0;
  if (window != nullptr) {
    GLFWmonitor* monitor = resolve_monitor(s, MonitorSelection::current(), window);
    if (const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr) hz = mode->refreshRate;
  }
  if (hz <= 0) hz = kDefaultRefreshHz;
  world.init_resource<DisplayRefresh>().period = std::chrono::nanoseconds(1'000'000'000 / hz);
}

void manage_windows(World& world) {
  auto* res = world.get_resource<GlfwResource>();
  if (res == nullptr) return;
  GlfwState& s = *res->state;
  sync_monitors(s, world);
  // Closed: the entity or its `Window` is gone. The render thread may
  // still draw into it: that frame ends first.
  for (auto it = s.windows.begin(); it != s.windows.end();) {
    if (!world.is_alive(it->first) || !world.has<Window>(it->first)) {
      s.app->wait_for_render();
      glfwDestroyWindow(it->second->handle);
      if (world.is_alive(it->first)) world.remove<RawWindowHandle>(it->first);
      world.write_message(WindowClosed{it->first});
      it = s.windows.erase(it);
    } else {
      ++it;
    }
  }
  auto* windows = world.storage<Window>();
  if (windows == nullptr) return;
  std::vector<Entity> entities;
  for (std::size_t i = 0; i < windows->size(); ++i) entities.push_back(windows->entity_at(i));
  for (Entity e : entities) {
    Window* w = world.get<Window>(e);
    auto it = s.windows.find(e);
    if (it == s.windows.end()) {
      if (world.has<RawWindowHandle>(e)) continue;
      // A new OpenGL context shares the device context, which the render
      // thread may be using.
      s.app->wait_for_render();
      create_window(s, world, e, *w);
    } else {
      update_window(s, world, e, *it->second, *w);
    }
  }
  update_display_refresh(s, world);
}

}  // namespace

unsigned long x11_window_of(const RawWindowHandle& handle) {
  return x11_window_id(static_cast<GLFWwindow*>(handle.glfw_window));
}

void run_glfw_frame(App& app) {
  glfwPollEvents();
  app.update();
}

AppExit run_glfw_loop(App& app) {
  const Waker waker = app.waker();
  // A wake from another thread ends the wait for OS events.
  waker.set_relay([] { glfwPostEmptyEvent(); });
  // The render world draws on the render thread, which takes the GL
  // contexts over: none stays current here.
  glfwMakeContextCurrent(nullptr);
  app.start_render_thread([] { glfwMakeContextCurrent(nullptr); });
  glfwPollEvents();
  for (;;) {
    app.update();
    if (auto exit = app.should_exit()) {
      app.stop_render_thread();
      waker.set_relay({});
      return *exit;
    }
    // Woken meanwhile (a frame was drawn, say): look at once. Otherwise
    // wait for an OS event, a wake, or the next fixed step.
    if (waker.take()) {
      glfwPollEvents();
      continue;
    }
    const double timeout = std::chrono::duration<double>(app.next_frame_due() - app.clock().now()).count();
    if (timeout > 0.0) {
      glfwWaitEventsTimeout(timeout);
    } else {
      glfwPollEvents();
    }
    (void)waker.take();
  }
}

void GlfwPlugin::build(App& app) const {
  auto glfw = GlfwLibrary::acquire();
  if (!glfw) kx::fatal(fmt::format("no windows can be opened: {}", glfw.error()));
  auto state = std::make_shared<GlfwState>();
  state->glfw = std::move(*glfw);
  state->app = &app;
  state->world = &app.world();
  g_state_for_monitor_callback = state.get();
  glfwSetMonitorCallback(on_monitor);
  app.insert_resource(GlfwResource{state});
  app.add_message<KeyboardInput>()
      .add_message<MouseButtonInput>()
      .add_message<MouseMotion>()
      .add_message<MouseWheel>()
      .add_message<WindowCreated>()
      .add_message<WindowCloseRequested>()
      .add_message<WindowClosed>()
      .add_message<WindowResized>()
      .add_message<WindowMoved>()
      .add_message<WindowFocused>()
      .add_message<CursorMoved>()
      .add_message<CursorEntered>()
      .add_message<CursorLeft>();
  sync_monitors(*state, app.world());
  // Windows spawned during a frame open before that frame is drawn; the
  // first frame's windows open in `First`.
  app.add_systems(Schedule::First, manage_windows);
  app.add_systems(Schedule::Last, manage_windows);
  app.set_runner(run_glfw_loop);
}

}  // namespace kx::engine
