#pragma once
// HandGestureSettingsView: the renderer's hand tracking on or off
// ("useHandTracking", used at the next renderer start) and the four
// gestures the renderer recognises.
//
// Thread: the GUI thread only.

#include <QFrame>

#include "app_ui/settings_list.hpp"
#include "app_views/screen_context.hpp"

namespace kx::app {

/// One gesture: its icon, title and what it does.
class GestureDocTile : public QFrame {
  Q_OBJECT
 public:
  GestureDocTile(const QString& icon, const QString& title, const QString& description, QWidget* parent = nullptr);
  QString title() const { return title_; }

 private:
  QString title_;
};

class HandGestureSettingsView : public ScaffoldPage {
  Q_OBJECT
 public:
  explicit HandGestureSettingsView(ScreenContext& context, QWidget* parent = nullptr);

  void enableHandTracking(bool on);
  SettingsTile* handTrackingTile() const { return tile_; }
  QList<GestureDocTile*> gestures() const;

 private:
  ScreenContext& context_;
  SettingsTile* tile_;
};

}  // namespace kx::app
