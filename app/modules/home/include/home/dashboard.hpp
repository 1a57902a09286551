#pragma once
// The dashboards: Dashboard offers what can be done with the chosen glasses
// as a column of feature cards (workspace quick start and custom setup,
// WebXR browser, game mode, immersive environment); MoreDashboard holds the
// features that need no glasses (the gamepad server). Both only open other
// screens.
//
// Thread: the GUI thread only.

#include <QFrame>
#include <QIcon>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

#include "app_ui/app_container.hpp"
#include "app_views/screen_context.hpp"

namespace kx::app {

/// One feature card: icon, title, subtitle; tapping the card or its button
/// runs the action.
class FeatureCard : public TapFrame {
  Q_OBJECT
 public:
  FeatureCard(const QIcon& icon, std::function<void()> action, const QString& subtitle, const QString& title,
              QWidget* parent = nullptr);
  QString title() const { return title_; }
  QString subtitle() const { return subtitle_; }
  QToolButton* button() const { return button_; }
  void activate();

 private:
  QString title_, subtitle_;
  std::function<void()> action_;
  QToolButton* button_;
};

/// The feature card the arguments describe.
FeatureCard* buildDashboardOptions(const QIcon& icon, std::function<void()> action, const QString& subtitle,
                                   const QString& title);

/// A card of the dashboard: its texts and the screen it opens.
struct DashboardOption {
  QString title;
  QString subtitle;
  QString screen;  // a FeatureScreens name
  bool isAdvancedSetup = false;
};

/// The dashboard's cards for a device, in order.
std::vector<DashboardOption> dashboardOptions(const ArDevice& device, bool canAddVirtualDisplays);

class Dashboard : public QWidget {
  Q_OBJECT
 public:
  Dashboard(ScreenContext& context, ArDevice device, QWidget* parent = nullptr);

  const ArDevice& device() const { return device_; }
  QList<FeatureCard*> cards() const;
  QToolButton* disconnectButton() const { return disconnect_; }

 private:
  void open(const DashboardOption& option);
  void showRatingDialogIfNeeded();

  ScreenContext& context_;
  const ArDevice device_;
  QToolButton* disconnect_;
};

class MoreDashboard : public QWidget {
  Q_OBJECT
 public:
  explicit MoreDashboard(ScreenContext& context, QWidget* parent = nullptr);
  QList<FeatureCard*> cards() const;
  QToolButton* closeButton() const { return close_; }

 private:
  QToolButton* close_;
};

/// Pushes the feature screen `name` above `from`; nothing when no part
/// registered it.
void pushFeatureScreen(ScreenContext& context, QWidget* from, const QString& name, const FeatureScreenArgs& args);

}  // namespace kx::app
