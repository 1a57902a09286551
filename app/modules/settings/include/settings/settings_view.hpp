#pragma once
// SettingsView: the application's settings page: links to the other
// settings screens (hotkeys, GPU back end, USB devices, hand gestures), the
// switches that the renderer start and the home and dashboard screens read,
// the app information links, and the reset of the renderer's stored
// settings. Every switch stores its key at once.
//
// Thread: the GUI thread only.

#include <QFileInfo>
#include <QToolButton>

#include "app_common/task.hpp"
#include "app_ui/settings_list.hpp"
#include "app_views/screen_context.hpp"

namespace kx::app {

class SettingsView : public ScaffoldPage {
  Q_OBJECT
 public:
  explicit SettingsView(ScreenContext& context, QWidget* parent = nullptr);

  SettingsList* list() const { return list_; }
  /// Reads the four switches from the store again.
  void rebuild();
  int rebuilds() const { return rebuilds_; }

  /// Deletes the renderer's stored settings files, keeping calibration data.
  Task<void> resetZiVivazSettings();
  /// Shows the renderer's storage folder in the file manager.
  Task<void> openZiVivazStorageDirectory();
  /// Whether the reset deletes this entry of the storage folder: files
  /// whose name holds "json" but not "calibration"; never a folder.
  static bool isResetByReset(const QFileInfo& entry);

 private:
  void push(QWidget* page, bool rebuildWhenClosed);
  void showResetDialog();

  ScreenContext& context_;
  SettingsList* list_;
  SettingsTile* use6dof_;
  SettingsTile* passthrough_;
  SettingsTile* remote_;
  SettingsTile* donation_;
  int rebuilds_ = 0;
};

/// The settings icon button: pushes a new SettingsView.
class SettingsButton : public QToolButton {
  Q_OBJECT
 public:
  explicit SettingsButton(ScreenContext& context, QWidget* parent = nullptr);
};

/// The licence page: the application's name, version, icon and notice,
/// then the licences the application registered, one page per package.
class LicensePage : public ScaffoldPage {
  Q_OBJECT
 public:
  LicensePage(ScreenContext& context, QWidget* parent = nullptr);
};

}  // namespace kx::app
