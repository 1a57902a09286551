#pragma once
// SplashView: the first screen. It checks what the workspace needs from
// the machine (virtual display driver, screen recording, accessibility;
// the USB udev rules count as installed, the home screen offers them); when
// everything is there it moves on by itself, to the
// app information screen on the very first run and to the home screen
// after that. While something is missing it lists it, one button per item
// that fixes it, and waits.
//
// Thread: the GUI thread only.

#include <QWidget>

#include <optional>

#include "app_common/task.hpp"
#include "app_ui/rebuild_slot.hpp"
#include "app_views/screen_context.hpp"

class QPushButton;

namespace kx::app {

class SplashView : public QWidget {
  Q_OBJECT
 public:
  explicit SplashView(ScreenContext& context, QWidget* parent = nullptr);

  /// Runs the four checks; moves on when all pass, else shows what is
  /// missing.
  Task<void> checkPermissions();
  void goToHome();
  Task<void> installDisplayDriver();
  Task<void> requestAccessibilityPermission();
  Task<void> requestScreenRecordingPermissionAction();
  Task<void> revokeMacPermissionIfNeeded(bridge::MacPermission permission);
  bool hasLinuxUdevInstalled();
  /// The application came back to the foreground (or went away from it).
  void onApplicationStateChanged(Qt::ApplicationState state);

  // --- state
  const std::optional<bool>& accessibility() const { return accessibility_; }
  const std::optional<bool>& screenRecording() const { return screenRecording_; }
  const std::optional<bool>& driver() const { return driver_; }
  const std::optional<bool>& rules() const { return rules_; }

  QWidget* body() const { return body_; }
  /// The spinner is shown (a result is still empty).
  bool waiting() const;

 private:
  void rebuild();
  QWidget* buildPermissionStatus(const QString& title, const QString& description, std::function<void()> action);

  ScreenContext& context_;
  std::optional<bool> accessibility_, screenRecording_, driver_, rules_;
  Qt::ApplicationState lastState_;
  RebuildSlot* body_;
};

}  // namespace kx::app
