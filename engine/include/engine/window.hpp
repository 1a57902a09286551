#pragma once
// Windows and monitors as entities, and the messages about them.
//
// A window is an entity with a `Window` component; the window back end
// (GlfwPlugin) creates the OS window for it, applies changes of the
// component and reports events as messages. Despawning the entity closes
// the window. Monitors are entities with `Monitor`, spawned and despawned
// by the back end as the OS reports them. Everything here is plain data, so
// systems that use windows run headless in tests.

#include <cstdint>
#include <optional>
#include <string>

#include <glm/vec2.hpp>

#include "engine/entity.hpp"

namespace kx::engine {

class App;

/// Which monitor something refers to.
struct MonitorSelection {
  enum class Kind : std::uint8_t { Current, Primary, Index, Entity };
  Kind kind = Kind::Current;
  std::size_t index = 0;
  kx::engine::Entity entity{};

  static MonitorSelection current() { return {}; }
  static MonitorSelection primary() { return {Kind::Primary, 0, {}}; }
  static MonitorSelection at_index(std::size_t i) { return {Kind::Index, i, {}}; }
  static MonitorSelection of(kx::engine::Entity e) { return {Kind::Entity, 0, e}; }
  friend bool operator==(const MonitorSelection&, const MonitorSelection&) = default;
};

/// Where a window is placed.
struct WindowPosition {
  enum class Kind : std::uint8_t { Automatic, Centered, At };
  Kind kind = Kind::Automatic;
  MonitorSelection monitor{};  // Centered
  glm::ivec2 position{0, 0};  // At: physical pixels, desktop coordinates

  static WindowPosition automatic() { return {}; }
  static WindowPosition centered(MonitorSelection m) { return {Kind::Centered, m, {}}; }
  static WindowPosition at(glm::ivec2 p) { return {Kind::At, {}, p}; }
  friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};

enum class WindowMode : std::uint8_t {
  Windowed,
  /// Undecorated and covering the chosen monitor, without a video mode
  /// change.
  BorderlessFullscreen,
};

enum class WindowLevel : std::uint8_t { AlwaysOnBottom, Normal, AlwaysOnTop };

/// The size of a window's drawing area in physical pixels.
struct WindowResolution {
  std::uint32_t physical_width = 1280;
  std::uint32_t physical_height = 720;
  /// Physical pixels per logical pixel (the monitor's scale).
  float scale_factor = 1.0f;

  float width() const { return static_cast<float>(physical_width) / scale_factor; }
  float height() const { return static_cast<float>(physical_height) / scale_factor; }
  friend bool operator==(const WindowResolution&, const WindowResolution&) = default;
};

/// Mouse cursor shapes the OS provides.
enum class SystemCursorIcon : std::uint8_t { Default, Pointer, Move, Text, Crosshair, EwResize, NsResize };

/// The cursor shown over a window (component of the window entity).
struct CursorIcon {
  SystemCursorIcon icon = SystemCursorIcon::Default;
  friend bool operator==(const CursorIcon&, const CursorIcon&) = default;
};

enum class CursorGrabMode : std::uint8_t { None, Locked };

struct CursorOptions {
  bool visible = true;
  CursorGrabMode grab_mode = CursorGrabMode::None;
  friend bool operator==(const CursorOptions&, const CursorOptions&) = default;
};

/// A window's description and state.
struct Window {
  std::string title = "KelmoXR";
  WindowMode mode = WindowMode::Windowed;
  /// The monitor for `BorderlessFullscreen`.
  MonitorSelection mode_monitor = MonitorSelection::current();
  WindowPosition position{};
  WindowResolution resolution{};
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  WindowLevel window_level = WindowLevel::Normal;
  CursorOptions cursor_options{};
  /// Whether the window has the keyboard focus (kept by the back end).
  /// Setting it to true asks the back end to give the window the focus.
  bool focused = false;

  /// The cursor's position over the drawing area in physical pixels (top
  /// left 0, 0); empty while the cursor is outside.
  std::optional<glm::vec2> cursor_position() const { return cursor_position_; }
  /// Moves the cursor (warp) to a point of the drawing area; empty does
  /// nothing.
  void set_cursor_position(std::optional<glm::vec2> position) {
    cursor_position_ = position;
    if (position) cursor_warp_ = position;
  }

  // Kept by the window back end.
  std::optional<glm::vec2> cursor_position_{};
  std::optional<glm::vec2> cursor_warp_{};
};

/// The OS window of a window entity (kept by the window back end): the
/// GLFWwindow*, for render back ends, and the X window it is.
struct RawWindowHandle {
  void* glfw_window = nullptr;
  unsigned long x11_window = 0;
};

/// Marks the app's main window.
struct PrimaryWindow {};

/// A display attached to the system.
struct Monitor {
  std::optional<std::string> name{};
  /// Top-left corner in desktop pixels.
  glm::ivec2 physical_position{0, 0};
  std::uint32_t physical_width = 0;
  std::uint32_t physical_height = 0;
  double scale_factor = 1.0;
  std::optional<std::uint32_t> refresh_rate_millihertz{};
};

/// Marks the OS's primary monitor.
struct PrimaryMonitor {};

/// The monitor an open window is on (kept by the back end).
struct WindowMonitor {
  Entity monitor;
};

// ---- messages ----

struct WindowCreated {
  Entity window;
};
/// The user asked to close the window (title bar, window manager).
struct WindowCloseRequested {
  Entity window;
};
struct WindowClosed {
  Entity window;
};
/// New size of the drawing area in logical pixels.
struct WindowResized {
  Entity window;
  float width = 0;
  float height = 0;
};
struct WindowMoved {
  Entity window;
  glm::ivec2 position{0, 0};
};
struct WindowFocused {
  Entity window;
  bool focused = false;
};
struct CursorMoved {
  Entity window;
  /// Physical pixels over the drawing area.
  glm::vec2 position{0.0f};
  std::optional<glm::vec2> delta;
};
struct CursorEntered {
  Entity window;
};
struct CursorLeft {
  Entity window;
};

/// When the app ends because of windows.
enum class ExitCondition : std::uint8_t { OnPrimaryClosed, OnAllClosed, DontExit };

/// Window data and policies: registers the messages, spawns the primary
/// window (when given) and ends the app per `exit_condition`.
struct WindowPlugin {
  std::optional<Window> primary_window = Window{};
  ExitCondition exit_condition = ExitCondition::OnPrimaryClosed;
  /// Despawn a window entity (closing it) when its close is requested.
  bool close_when_requested = true;

  void build(App& app) const;
};

/// The primary window entity, if any.
class World;
std::optional<Entity> primary_window(World& world);

}  // namespace kx::engine
