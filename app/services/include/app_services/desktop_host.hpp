#pragma once
// What the services need of the desktop host program: global hotkeys, the
// links of the URL scheme kelmoxr, the tray icon, the displays with the
// pointer, and the main window's place. The application implements these
// over the host's facilities; tests use fakes.
//
// Thread: the event loop's thread only; callbacks come on it too, never
// from inside the call that installs them.

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "app_common/result.hpp"
#include "app_services/setting_types.hpp"

namespace kx::app {

class HotkeyPlugin {
 public:
  virtual ~HotkeyPlugin() = default;
  /// Registers `hotkey`: system-wide when its scope is "system", else only
  /// while a window of the application has the focus. `onKeyDown` runs once
  /// per press. Errors: why the desktop refused it.
  virtual Status registerHotkey(const HotKey& hotkey, std::function<void()> onKeyDown) = 0;
  /// Releases every hotkey of the application.
  virtual void unregisterAll() = 0;
};

class DeepLinkPlugin {
 public:
  virtual ~DeepLinkPlugin() = default;
  /// The link this process was started with; empty for none.
  virtual QString initialLink() const = 0;
  /// Receives every link that a later launch hands over.
  virtual void setLinkListener(std::function<void(const QString& link)> listener) = 0;
  /// Makes this program the user's handler of kelmoxr links; `done` gets the
  /// outcome later.
  virtual void registerUrlScheme(std::function<void(Status)> done) = 0;
};

/// A context-menu item of the tray icon; `id` is given by the tray when the
/// menu is set.
struct TrayMenuItem {
  QString key;
  QString label;
  QString type = "normal";
  bool enabled = true;
  int id = 0;
  friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

struct TrayEvent {
  enum class Kind { mouseDown, mouseUp, menuItemClick };
  enum class Button { left, right };
  Kind kind = Kind::mouseDown;
  Button button = Button::left;
  int menuItemId = 0;
};

class TrayPlugin {
 public:
  virtual ~TrayPlugin() = default;
  /// Errors: the picture cannot be read.
  virtual Status setIcon(const QString& path) = 0;
  /// Replaces the context menu; returns the items with their ids.
  virtual std::vector<TrayMenuItem> setContextMenu(std::vector<TrayMenuItem> items) = 0;
  virtual void setListener(std::function<void(const TrayEvent&)> listener) = 0;
};

/// A display in the window manager's logical desktop coordinates.
struct DisplayInfo {
  QString name;
  QSizeF size;
  std::optional<QPointF> visiblePosition;
  std::optional<QSizeF> visibleSize;
};

class ScreenInfoPlugin {
 public:
  virtual ~ScreenInfoPlugin() = default;
  virtual DisplayInfo primaryDisplay() const = 0;
  /// Every display, in the desktop's order.
  virtual std::vector<DisplayInfo> allDisplays() const = 0;
  virtual QPointF cursorScreenPoint() const = 0;
};

/// The main window's place.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void show() = 0;
  virtual QSizeF size() const = 0;
  virtual void setPosition(const QPointF& topLeft) = 0;
};

struct DesktopHost {
  HotkeyPlugin& hotkeys;
  DeepLinkPlugin& deepLinks;
  TrayPlugin& tray;
  ScreenInfoPlugin& screens;
  WindowControl& window;
};

}  // namespace kx::app
