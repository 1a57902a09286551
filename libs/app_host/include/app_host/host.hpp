#pragma once
// The facilities the host program offers the control application.
//
// The host registers its plugins in a fixed order; each plugin is one
// facility object, listed by `Host::plugins` in that order under its
// registration name. The facilities with a host side on Linux have typed
// interfaces below; the others are registered by name only (their work is
// done inside the control application, or there is none on Linux).
//
// Thread: everything here is used on the GUI thread, and every callback is
// called on it, never from inside the call that installs it.

#include <QPoint>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

class QMainWindow;
class QWidget;

namespace kx::app_host {

/// Registration names of the host plugins, in registration order.
namespace plugin_name {
inline constexpr std::string_view kDeepLinks = "deep_links";
inline constexpr std::string_view kUpdater = "updater";
inline constexpr std::string_view kFirebaseCore = "firebase_core";
inline constexpr std::string_view kWebView = "web_view";
inline constexpr std::string_view kGlobalHotkeys = "global_hotkeys";
inline constexpr std::string_view kFolderOpener = "folder_opener";
inline constexpr std::string_view kPermissions = "permissions";
inline constexpr std::string_view kPointerLock = "pointer_lock";
inline constexpr std::string_view kScreenInfo = "screen_info";
inline constexpr std::string_view kShare = "share";
inline constexpr std::string_view kTray = "tray";
inline constexpr std::string_view kUrlLauncher = "url_launcher";
inline constexpr std::string_view kZembraSdk = "ZembraSdkPluginCApi";
inline constexpr std::string_view kWindowManager = "window_manager";
}  // namespace plugin_name

/// The event channel of play-mode mouse input (see `EventChannel`).
inline constexpr std::string_view kPlayModeInputChannel = "kelmo_play_mode_input";

/// Errors of the facilities: a text for the log or the user.
using Outcome = tl::expected<void, QString>;

/// One registered host plugin.
class HostPlugin {
 public:
  virtual ~HostPlugin() = default;
  virtual std::string_view registrationName() const = 0;
};

// --- window management -------------------------------------------------------------

/// The main window "KelmoXR". The window itself is a QMainWindow the app may
/// use directly (title, show, size, position, full screen); this adds what
/// the host keeps: the app's root view, close interception and the final
/// close. The window is ready to show as soon as the entry point runs.
class WindowManager : public HostPlugin {
 public:
  virtual QMainWindow* window() = 0;
  /// Puts `root` into the window as its whole content; an earlier root view
  /// is deleted. The window takes ownership.
  virtual void setRoot(QWidget* root) = 0;
  /// While set, a request to close the window (its close button, the window
  /// manager) leaves it open and calls the close listener instead.
  virtual void setPreventClose(bool prevent) = 0;
  virtual bool isPreventClose() const = 0;
  /// Replaces the close listener (null: none).
  virtual void setCloseListener(std::function<void()> listener) = 0;
  /// Closes the window for good, whatever prevent-close says; the host's
  /// event loop then ends and the program exits with 0.
  virtual void destroy() = 0;
};

// --- deep links and the URL scheme ---------------------------------------------------

/// Links of the URL scheme kelmoxr: the one this process was started with,
/// and those that later launches hand over to it.
class DeepLinks : public HostPlugin {
 public:
  /// The first argument of this process that is a kelmoxr link (scheme
  /// compared without case), or empty.
  virtual QString initialLink() const = 0;
  /// Receives every link handed over by a later launch, in arrival order.
  /// Links that arrived while no listener was set are kept (the newest 64)
  /// and delivered, in order, after the listener is set.
  virtual void setLinkListener(std::function<void(const QString& link)> listener) = 0;
  /// Makes this program the current user's handler of kelmoxr links: writes
  /// "kelmoxr.desktop" into $XDG_DATA_HOME/applications and runs
  /// `xdg-mime default kelmoxr.desktop x-scheme-handler/kelmoxr`. `done` gets
  /// the outcome later.
  virtual void registerUrlScheme(std::function<void(Outcome)> done) = 0;
};

// --- global hotkeys --------------------------------------------------------------------

/// The key of a hotkey: a logical key given by its X keysym, or a physical
/// key given by its USB HID usage on the keyboard page (0x07; the usage may
/// carry the page in its upper 16 bits, as 0x0007'0004 for "A").
struct HotkeyKey {
  enum class Kind { Keysym, HidUsage };
  Kind kind = Kind::Keysym;
  std::uint32_t value = 0;
};

/// Modifier keys of a hotkey (bit set).
enum HotkeyModifier : std::uint32_t {
  kModAlt = 1u << 0,
  kModCapsLock = 1u << 1,
  kModControl = 1u << 2,
  kModFn = 1u << 3,  // not seen by the X server; ignored
  kModMeta = 1u << 4,
  kModShift = 1u << 5,
};

struct Hotkey {
  HotkeyKey key;
  std::uint32_t modifiers = 0;  // HotkeyModifier bits
};

/// System-wide hotkeys. A registered combination fires its handler once per
/// press (holding the keys does not repeat it), whichever window has the
/// focus; Num Lock and Scroll Lock (and Caps Lock, unless it is one of the
/// modifiers) do not matter.
class GlobalHotkeys : public HostPlugin {
 public:
  using Id = int;
  /// Errors: no X display; a key that the keyboard does not have; a
  /// combination this program or another one already holds.
  virtual tl::expected<Id, QString> registerHotkey(const Hotkey& hotkey, std::function<void()> onKeyDown) = 0;
  /// Releases one hotkey; an unknown id does nothing.
  virtual void unregisterHotkey(Id id) = 0;
  virtual void unregisterAll() = 0;
};

// --- tray icon -------------------------------------------------------------------------

struct TrayMenuItem {
  QString key;
  QString label;
  bool enabled = true;
};

enum class TrayButton { Left, Right };

/// The icon in the desktop's notification area, with a context menu. Where
/// no tray host runs, icon and menu are kept without being shown and no
/// event arrives (`isAvailable` is false).
class Tray : public HostPlugin {
 public:
  virtual bool isAvailable() const = 0;
  /// Errors: the file cannot be read as an image.
  virtual Outcome setIcon(const QString& path) = 0;
  /// Replaces the context menu; returns the id given to each item, in order.
  virtual std::vector<int> setContextMenu(const std::vector<TrayMenuItem>& items) = 0;
  /// `onButtonDown`: a mouse button pressed on the icon. `onMenuItem`: the
  /// menu item with that id was chosen.
  virtual void setListener(std::function<void(TrayButton)> onButtonDown, std::function<void(int id)> onMenuItem) = 0;
};

// --- screen information ----------------------------------------------------------------

/// A display in the desktop's logical coordinates.
struct DisplayInfo {
  QString name;
  QSize size;
  /// The work area (without panels and docks), when known.
  std::optional<QPoint> visiblePosition;
  std::optional<QSize> visibleSize;
};

class ScreenInfo : public HostPlugin {
 public:
  virtual DisplayInfo primaryDisplay() const = 0;
  /// All displays, primary first.
  virtual std::vector<DisplayInfo> allDisplays() const = 0;
  virtual QPoint cursorScreenPoint() const = 0;
};

// --- opening URLs and folders -------------------------------------------------------------

class UrlLauncher : public HostPlugin {
 public:
  /// Opens the URL with the user's preferred application; false when none
  /// could be started.
  virtual bool launchUrl(const QUrl& url) = 0;
};

class FolderOpener : public HostPlugin {
 public:
  /// Shows the folder in the file manager; false when none could be started.
  virtual bool openFolder(const QString& path) = 0;
};

// --- event channels -------------------------------------------------------------------

/// A stream of events from the host to the app. While the app listens, the
/// host delivers each event to the sink as a QVariant (maps with text keys;
/// values text, qint32, bool, double). The host never ends the stream and
/// sends no errors.
///
/// "kelmo_play_mode_input": while someone listens, every press and release
/// of the left, middle, right and extra mouse buttons and every turn of the
/// vertical wheel, anywhere on the desktop, goes here and to no other window:
///   {"type": "button", "button": 0 left | 1 middle | 2 right |
///    3 first extra (back) | 4 other extra, "pressed": bool}
///   {"type": "wheel", "deltaY": -(delta / 120) * 100}  (sent when |deltaY| >= 0.01;
///    one notch away from the user: -100)
/// Pointer movement and the horizontal wheel still reach the windows.
class EventChannel {
 public:
  using Sink = std::function<void(const QVariant& event)>;
  virtual ~EventChannel() = default;
  virtual std::string_view name() const = 0;
  /// Starts listening; a new sink replaces the earlier one.
  virtual void onListen(Sink sink) = 0;
  /// Stops listening; nothing when nobody listens.
  virtual void onCancel() = 0;
};

// --- the table -------------------------------------------------------------------------

class Host {
 public:
  virtual ~Host() = default;
  /// Every host plugin, in registration order.
  virtual std::span<HostPlugin* const> plugins() const = 0;
  virtual WindowManager& windowManager() = 0;
  virtual DeepLinks& deepLinks() = 0;
  virtual GlobalHotkeys& globalHotkeys() = 0;
  virtual Tray& tray() = 0;
  virtual ScreenInfo& screenInfo() = 0;
  virtual UrlLauncher& urlLauncher() = 0;
  virtual FolderOpener& folderOpener() = 0;
  /// The event channel of that name; null when the host has none.
  virtual EventChannel* eventChannel(std::string_view name) = 0;
  /// Reports that the app's start-up failed: the host logs `message`, keeps
  /// its window hidden and exits with code 1 once control returns to its
  /// event loop.
  virtual void failStart(const QString& message) = 0;
};

}  // namespace kx::app_host
