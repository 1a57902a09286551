#pragma once
// ZiVivazKeyboardMovePad: the square pad beside the move pad. A click
// captures the keyboard: the pointer is locked to the window and every key
// press and release goes to `onKeyInput` under the renderer's key name, so
// that the user can walk and use the renderer's bindings while the
// renderer's window has no focus. Escape, the end of the pointer lock, the
// pad being disabled or removed end the capture; every key still held is
// then reported released.
//
// Thread: the GUI thread only.

#include <QFrame>
#include <QKeyEvent>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app_common/result.hpp"

class QLabel;
class QToolButton;

namespace kx::app {

/// The renderer's name of the key that `event` reports ("KeyW",
/// "ShiftLeft", "Numpad5"), or none for a key it has no name for (Escape,
/// the apostrophe, media keys). Letters are named by the key whatever the
/// case; keypad keys by the keypad flag; left and right modifiers by the
/// key symbol the window system gives (left when it gives none).
std::optional<std::string> rendererKeyCodeFromLogicalKey(const QKeyEvent& event);

/// Holds the pointer inside a window and hides it.
class PointerLock {
 public:
  virtual ~PointerLock() = default;
  /// Starts a lock over `target`'s window; `onEnd` runs when the lock ends
  /// by itself. The result cancels the lock.
  virtual Result<std::function<void()>> start(QWidget* target, std::function<void()> onEnd) = 0;
  /// Shows the pointer again.
  virtual Status showPointer() = 0;
};

/// The mouse grabbed with a blank cursor on the target.
class QtPointerLock final : public PointerLock {
 public:
  Result<std::function<void()>> start(QWidget* target, std::function<void()> onEnd) override;
  Status showPointer() override;
};

/// One lock for the application's pads.
PointerLock& defaultPointerLock();

class ZiVivazKeyboardMovePad : public QFrame {
  Q_OBJECT
 public:
  using KeyInput = std::function<void(const std::string& key, bool pressed)>;

  ZiVivazKeyboardMovePad(bool enabled, KeyInput onKeyInput, std::function<void()> onReleased,
                         PointerLock* pointerLock = nullptr, QWidget* parent = nullptr);
  ~ZiVivazKeyboardMovePad() override;

  /// New parameters from the host: disabling an active pad ends its capture.
  void setCaptureEnabled(bool enabled);
  bool isActive() const { return active_; }
  /// The renderer names of the keys held now.
  const std::set<std::string>& pressedKeys() const { return pressed_; }
  QString labelText() const;
  QToolButton* helpButton() const { return help_; }

  /// The application-wide key handler: true when the event was handled
  /// (it then goes no further).
  bool handleKeyEvent(QKeyEvent* event);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  class Handler;
  void activate();
  void deactivate();
  void releaseAllKeys();
  void refresh();
  void showHelp();

  bool enabled_;
  KeyInput onKeyInput_;
  std::function<void()> onReleased_;
  PointerLock& pointerLock_;
  bool active_ = false;
  std::set<std::string> pressed_;
  std::map<quint32, std::string> namesByScanCode_;  // keys held, by the scan code they came with
  std::function<void()> lockCancel_;
  std::unique_ptr<Handler> handler_;
  bool disposing_ = false;
  QLabel* icon_;
  QLabel* label_;
  QToolButton* help_;
};

}  // namespace kx::app
