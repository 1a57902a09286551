#pragma once
// HomeView: where the user chooses the glasses to work with: the glasses
// the native services library reports, the machine as a remote device for
// glasses attached elsewhere, or no glasses at all. Picking one makes it
// BridgeService's selected device and opens its dashboard.
//
// Thread: the GUI thread only.

#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "app_common/task.hpp"
#include "app_ui/rebuild_slot.hpp"
#include "app_views/screen_context.hpp"

namespace kx::app {

class HomeView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRemotePort = 4242;

  explicit HomeView(ScreenContext& context, QWidget* parent = nullptr);

  void connectDevice(const ArDevice& device);
  Task<void> connectRemoteDevice();
  Task<void> tryWithoutGlasses();
  /// "Refresh" of the panel shown without glasses.
  Task<void> refreshDevices();
  /// "<Wi-Fi IPv4 or 0.0.0.0>:4242".
  QString remoteAddress() const;

  /// The buttons of the device picker, in list order.
  QList<QPushButton*> deviceButtons() const;
  QWidget* body() const { return body_; }
  QWidget* bottomBar() const { return bottom_; }
  QToolButton* settingsButton() const { return settings_; }

 private:
  void rebuildBody();
  void rebuildBottomBar();
  QWidget* noGlassesPanel();
  QWidget* arDevicePicker(const std::vector<ArDevice>& devices);

  ScreenContext& context_;
  RebuildSlot* body_;
  RebuildSlot* bottom_;
  QToolButton* settings_;
};

}  // namespace kx::app
