#pragma once
// The few facilities outside the browser that it calls: the application's
// message bars, the system URL launcher, the pointer lock and the main
// window's full screen. Each is an interface; the Qt/Linux implementations
// live beside it and tests use fakes.
//
// Thread: the UI thread only.

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

#include "webxr_browser/webxr_subscription.hpp"

namespace kx::webxr {

/// The application's message bars (`UI::presentError`,
/// `UI::presentBottomSheet`).
class WebxrUi {
 public:
  virtual ~WebxrUi() = default;
  virtual void presentError(const QString& message) = 0;
  virtual void presentBottomSheet(const QString& text, std::chrono::milliseconds duration) = 0;
};

/// The system URL launcher: hands an address to the application registered
/// for its scheme.
class WebxrUrlLauncher {
 public:
  virtual ~WebxrUrlLauncher() = default;
  virtual bool canLaunch(const QUrl& url) = 0;
  virtual bool launch(const QUrl& url) = 0;
};

/// The desktop's launcher: a scheme counts as launchable when the desktop
/// names a default handler for it (`xdg-mime query default
/// x-scheme-handler/<scheme>`); launching goes through QDesktopServices.
class DesktopUrlLauncher final : public WebxrUrlLauncher {
 public:
  bool canLaunch(const QUrl& url) override;
  bool launch(const QUrl& url) override;
};

/// Captures the pointer and reports its relative movement until cancelled.
class WebxrPointerLock {
 public:
  virtual ~WebxrPointerLock() = default;
  /// Starts a session over `target`'s window; `onEnd` runs when the session
  /// ends by itself (the window went away). The returned handle cancels it.
  virtual WebxrSubscription start(QWidget* target, std::function<void(double dx, double dy)> onMove,
                                  std::function<void()> onEnd) = 0;
  /// Shows the pointer again.
  virtual void showPointer() = 0;
};

/// Pointer lock with Qt: grabs the mouse with a blank cursor, keeps the
/// cursor at the centre of the target and reports each move's offset from
/// there.
class QtPointerLock final : public WebxrPointerLock {
 public:
  WebxrSubscription start(QWidget* target, std::function<void(double dx, double dy)> onMove,
                          std::function<void()> onEnd) override;
  void showPointer() override;
};

/// `WebxrImmersivePresentationHost`: the main window's full screen while a
/// page shows an immersive presentation or an element in full screen.
class WebxrImmersivePresentationHost {
 public:
  virtual ~WebxrImmersivePresentationHost() = default;
  virtual void enterPresentation() = 0;
  virtual void exitPresentation() = 0;
};

/// The Qt window manager's version: makes the browser's top-level window
/// full screen and remembers whether it already was, so that exit leaves
/// full screen only when enter made it.
class WebxrImmersivePresentationQt final : public WebxrImmersivePresentationHost {
 public:
  explicit WebxrImmersivePresentationQt(std::function<QWidget*()> window) : window_(std::move(window)) {}
  void enterPresentation() override;
  void exitPresentation() override;
  /// Set while entered: whether the window was full screen before.
  std::optional<bool> wasFullScreen() const { return wasFullScreen_; }

 private:
  std::function<QWidget*()> window_;
  std::optional<bool> wasFullScreen_;
};

}  // namespace kx::webxr
