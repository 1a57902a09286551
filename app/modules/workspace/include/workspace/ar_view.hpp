#pragma once
// The workspace screen of one chosen glasses device (ArView), the parts it
// is made of, the stand-alone monitor selection page, and the add-desktop
// screen.
//
// ArView first makes sure the glasses display is known (the system display
// on which the glasses show their picture), then shows the fixed or the free
// display setup. Leaving it stops the renderer; a screen pushed above it
// keeps the renderer running.
//
// Thread: the GUI thread only.

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

#include "app_common/broadcast.hpp"
#include "app_ui/app_container.hpp"
#include "app_views/in_app_router.hpp"
#include "app_views/screen_context.hpp"
#include "workspace/display_setups.hpp"

class QButtonGroup;

namespace kx::app {

/// One monitor of the selection list; tapping it chooses it.
class MonitorRow : public TapFrame {
  Q_OBJECT
 public:
  MonitorRow(const RenderingWindow& monitor, std::function<void()> onTap, QWidget* parent = nullptr);
  const RenderingWindow& monitor() const { return monitor_; }
  QString title() const;
  QString subtitle() const;
  bool showsPrimaryBadge() const;

 private:
  RenderingWindow monitor_;
};

/// The list of monitors the glasses display is chosen from.
class DisplaySelectionCard : public QFrame {
  Q_OBJECT
 public:
  DisplaySelectionCard(ScreenContext& context, std::function<void(const RenderingWindow&)> onSelected,
                       QWidget* parent = nullptr);
  QList<MonitorRow*> rows() const;
  QToolButton* refreshButton() const { return refresh_; }
  /// Shown while no monitor is known.
  bool showsSpinner() const;

 private:
  void rebuild();

  ScreenContext& context_;
  std::function<void(const RenderingWindow&)> onSelected_;
  QToolButton* refresh_;
  RebuildSlot* list_;
};

/// Leaves the device: back to the home screen. Also leaves by itself as
/// soon as another device (or none) is the selected one.
class DisconnectButton : public QPushButton {
  Q_OBJECT
 public:
  DisconnectButton(ScreenContext& context, ArDevice device, QWidget* parent = nullptr);

 private:
  void disconnect();
  void watchSelectedDevice();

  ScreenContext& context_;
  const ArDevice device_;
  bool left_ = false;
};

/// The fixed or the free setup, inside a card.
class GlassesConnected : public QFrame {
  Q_OBJECT
 public:
  GlassesConnected(ScreenContext& context, ArDevice device, bool isAdvancedSetup, WorkspaceOptions options,
                   QWidget* parent = nullptr);
  bool isAdvancedSetup() const { return advanced_; }
  void setAdvancedSetup(bool on);
  DisplayBasicSetup* basicSetup() const;
  DisplayAdvancedSetup* advancedSetup() const;

 private:
  void rebuild();

  ScreenContext& context_;
  const ArDevice device_;
  bool advanced_;
  WorkspaceOptions options_;
  RebuildSlot* body_;
};

class ArView : public QWidget {
  Q_OBJECT
 public:
  ArView(ScreenContext& context, ArDevice device, bool isAdvancedSetup, WorkspaceOptions options = {},
         QWidget* parent = nullptr);
  ~ArView() override;

  void setSelectedDisplay(std::optional<RenderingWindow> window);

  const ArDevice& device() const { return device_; }
  QLabel* titleLabel() const { return title_; }
  /// The subtitle's button while a glasses display is chosen, else null.
  QPushButton* subtitleButton() const;
  QToolButton* settingsButton() const { return settings_; }
  DisconnectButton* disconnectButton() const { return disconnect_; }
  /// Exactly one of these is shown.
  DisplaySelectionCard* selectionCard() const;
  GlassesConnected* glassesConnected() const;
  /// The "Calibrating..." card, while shown.
  QFrame* calibratingCard() const;

 private:
  void rebuildSubtitle();
  void rebuildContent();
  void rebuildCalibrating();

  ScreenContext& context_;
  const ArDevice device_;
  const bool isAdvancedSetup_;
  WorkspaceOptions options_;
  QLabel* title_;
  QToolButton* settings_;
  DisconnectButton* disconnect_;
  RebuildSlot* subtitle_;
  RebuildSlot* calibrating_;
  RebuildSlot* content_;
  /// The renderer's errors (a calibration it could not start, glasses it
  /// could not open), shown while the workspace or a page above it is open.
  Broadcast<FusionEvent>::Subscription rendererErrors_;
};

/// The glasses display chosen outside the workspace screen; the page
/// closes with the chosen window, or none by its back button.
class MonitorSelectionView : public QWidget {
  Q_OBJECT
 public:
  MonitorSelectionView(ScreenContext& context, ArDevice device, std::optional<QString> title = std::nullopt,
                       QWidget* parent = nullptr);
  DisplaySelectionCard* card() const { return card_; }

 private:
  ScreenContext& context_;
  const ArDevice device_;
  DisplaySelectionCard* card_;
};

/// A new virtual desktop: resolution, orientation and rate; the page closes
/// with the config used once the display was added.
class AddVirtualDisplays : public QWidget {
  Q_OBJECT
 public:
  explicit AddVirtualDisplays(ScreenContext& context, QWidget* parent = nullptr);

  const std::optional<VirtualDisplayResolution>& resolution() const { return resolution_; }
  int refreshRate() const { return refreshRate_; }
  bool isVertical() const { return vertical_; }
  const QString& displayName() const { return name_; }

  void setResolution(const VirtualDisplayResolution& option);
  void setVertical(bool vertical);
  void setRefreshRate(int rate);
  Task<void> _addDisplay();

  DisplayResolutionPicker* resolutionPicker() const { return picker_; }
  QPushButton* landscapeButton() const { return landscape_; }
  QPushButton* verticalButton() const { return verticalButton_; }
  QComboBox* rateBox() const { return rates_; }
  QLabel* sizeLabel() const { return size_; }
  QPushButton* addButton() const { return add_; }

 private:
  void update();

  ScreenContext& context_;
  std::optional<VirtualDisplayResolution> resolution_;
  int refreshRate_ = 60;
  bool vertical_ = false;
  QString name_;
  DisplayResolutionPicker* picker_;
  QPushButton* landscape_;
  QPushButton* verticalButton_;
  QLabel* size_;
  QComboBox* rates_;
  QPushButton* add_;
};

/// Puts the workspace screen among the feature screens (FeatureScreens::
/// kArView) and the add-desktop screen on the router ("add-virtual-displays").
void registerWorkspaceScreens(InAppRouter& router, ScreenContext& context, WorkspaceOptions options = {});

}  // namespace kx::app
