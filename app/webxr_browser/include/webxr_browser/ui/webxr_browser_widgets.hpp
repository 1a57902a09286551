#pragma once
// The widgets of the browser screen: tab strip, toolbar, play-mode pointer
// layer, connecting banner and the settings drawer with the view controls.
// They hold no browser state; the browser fills them at each redraw.

#include <QFrame>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "webxr_browser/models/webxr_session_settings.hpp"
#include "webxr_browser/webxr_browser_config.hpp"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;

namespace kx::webxr {

/// An icon button of the bars: a 20 px glyph in a rounded touch area with
/// a tooltip; disabled without an action.
class BarIconButton final : public QToolButton {
  Q_OBJECT
 public:
  BarIconButton(const QString& glyph, const QString& tooltip, QWidget* parent = nullptr);
  /// Colour of the glyph; the theme's dark violet when invalid.
  void setColor(const QColor& c);
};

class WebxrChromeTabBar final : public QWidget {
  Q_OBJECT
 public:
  explicit WebxrChromeTabBar(QWidget* parent = nullptr);
  void setTabs(const std::vector<WebxrTab>& tabs, const QString& activeTabId);
  /// The tab widget of an id (tests).
  QWidget* tabWidget(const QString& id) const;
  QString tabText(const QString& id) const;

 signals:
  void selectRequested(const QString& id);
  void closeRequested(const QString& id);
  void newTabRequested();
  void closeBrowserRequested();

 private:
  QHBoxLayout* tabsLayout_ = nullptr;
  std::vector<std::pair<QString, QPointer<QWidget>>> tabWidgets_;
  QString signature_;
};

struct WebxrToolbarState {
  bool hasController = false;
  bool incognito = false;
  bool deviceOrientationActive = false;
  bool bridgeReady = false;
  bool sessionActive = false;
  bool playModeActive = false;
  bool playModePending = false;
  bool showActiveDot = false;
};

class WebxrBrowserToolbar final : public QWidget {
  Q_OBJECT
 public:
  explicit WebxrBrowserToolbar(QWidget* parent = nullptr);
  void setState(const WebxrToolbarState& s);
  QLineEdit* address() const { return address_; }
  BarIconButton* back() const { return back_; }
  BarIconButton* forward() const { return forward_; }
  BarIconButton* reload() const { return reload_; }
  BarIconButton* gyro() const { return gyro_; }
  BarIconButton* playMode() const { return playMode_; }
  BarIconButton* settings() const { return settings_; }
  bool activeDotVisible() const;

 signals:
  void addressSubmitted(const QString& text);

 private:
  BarIconButton* back_;
  BarIconButton* forward_;
  BarIconButton* reload_;
  QLineEdit* address_;
  std::optional<bool> addressIncognito_;  // the style the address field has
  BarIconButton* gyro_;
  BarIconButton* playMode_;
  QLabel* activeDot_;
  BarIconButton* settings_;
};

/// The input-catching layer over the active web view in play mode: takes
/// button presses, releases and wheel turns and keeps them from the page.
class WebxrPlayModeOverlay final : public QWidget {
  Q_OBJECT
 public:
  explicit WebxrPlayModeOverlay(QWidget* parent = nullptr);
  std::function<void(Qt::MouseButtons)> onDown;
  std::function<void(Qt::MouseButtons)> onUp;
  std::function<void(double)> onScroll;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
};

/// "Connecting glasses..." card; lets the pointer through.
class WebxrConnectingBanner final : public QFrame {
  Q_OBJECT
 public:
  explicit WebxrConnectingBanner(QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;

 private:
  QLabel* text_;
};

// --- view controls -------------------------------------------------------------------

/// A switch row: title, subtitle and a check box.
class WebxrSwitchRow : public QWidget {
  Q_OBJECT
 public:
  WebxrSwitchRow(const QString& glyph, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  void setValue(bool on);
  bool value() const;
  QCheckBox* checkBox() const { return box_; }

 signals:
  void changed(bool on);

 private:
  QCheckBox* box_;
};

class WebxrStereoControl final : public WebxrSwitchRow {
  Q_OBJECT
 public:
  explicit WebxrStereoControl(QWidget* parent = nullptr);
};

class WebxrPassthroughControl final : public WebxrSwitchRow {
  Q_OBJECT
 public:
  explicit WebxrPassthroughControl(QWidget* parent = nullptr);
};

/// A heading with the value in degrees over a whole-degree slider.
class WebxrDegreeSlider : public QWidget {
  Q_OBJECT
 public:
  WebxrDegreeSlider(const QString& glyph, const QString& title, int min, int max, QWidget* parent = nullptr);
  /// Shows the (already limited) value.
  void setValue(double degrees);
  QString valueText() const;
  QSlider* slider() const { return slider_; }
  /// "75°": the value rounded to whole degrees.
  static QString degreeText(double degrees);

 signals:
  void changed(double degrees);

 private:
  QLabel* value_;
  QSlider* slider_;
};

class WebxrFovControl final : public WebxrDegreeSlider {
  Q_OBJECT
 public:
  explicit WebxrFovControl(QWidget* parent = nullptr);
  void setSettings(const WebxrSessionSettings& s) { setValue(s.clampedFov()); }
};

class WebxrPassthroughFovControl final : public WebxrDegreeSlider {
  Q_OBJECT
 public:
  explicit WebxrPassthroughFovControl(QWidget* parent = nullptr);
  void setSettings(const WebxrSessionSettings& s) { setValue(s.clampedPassthroughFov()); }
};

// --- drawer ----------------------------------------------------------------------------

struct WebxrDrawerState {
  bool incognito = false;
  int historyCount = 0;
  WebxrSessionSettings settings;
};

class WebxrBrowserDrawer final : public QFrame {
  Q_OBJECT
 public:
  WebxrBrowserDrawer(const QPixmap& logo, const QString& title, QList<WebxrDrawerItem> items,
                     QWidget* parent = nullptr);
  void setState(const WebxrDrawerState& s);

  QCheckBox* incognitoSwitch() const { return incognito_; }
  QString historySubtitle() const;
  QWidget* historyTile() const { return historyTile_; }
  QWidget* bindingsTile() const { return bindingsTile_; }
  WebxrStereoControl* stereoControl() const { return stereo_; }
  WebxrPassthroughControl* passthroughControl() const { return passthrough_; }
  WebxrPassthroughFovControl* passthroughFovControl() const { return passthroughFov_; }
  WebxrFovControl* fovControl() const { return fov_; }
  /// Whether the passthrough field-of-view control is part of the drawer.
  bool passthroughFovShown() const;

 signals:
  void incognitoChanged(bool on);
  void historyTapped();
  void bindingsTapped();
  void itemTapped(int index);
  void stereoChanged(bool on);
  void passthroughChanged(bool on);
  void passthroughFovChanged(double v);
  void fovChanged(double v);

 private:
  QCheckBox* incognito_;
  QLabel* historySubtitle_;
  QWidget* historyTile_;
  QWidget* bindingsTile_;
  WebxrStereoControl* stereo_;
  WebxrPassthroughControl* passthrough_;
  QWidget* passthroughFovBlock_;
  WebxrPassthroughFovControl* passthroughFov_;
  WebxrFovControl* fov_;
};

/// A clickable row: title and subtitle.
class WebxrTile final : public QFrame {
  Q_OBJECT
 public:
  WebxrTile(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  QLabel* subtitleLabel() const { return subtitle_; }
  QString title() const;

 signals:
  void tapped();

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QLabel* title_;
  QLabel* subtitle_;
};

}  // namespace kx::webxr
