#include "webxr_browser/ui/webxr_browser_widgets.hpp"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollArea>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace kx::webxr {
namespace {

const QColor kDarkViolet(0x4a, 0x2c, 0x8a);
const QColor kGreen(0x2e, 0x9d, 0x4a);
const QColor kOrange(0xe8, 0x8a, 0x1a);
const QColor kGrey(0x9e, 0x9e, 0x9e);

/// A glyph as an icon: a line edit shows its actions' icons only.
QIcon glyphIcon(const QString& glyph, const QColor& colour) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  QFont font = p.font();
  font.setPixelSize(24);
  p.setFont(font);
  p.setPen(colour);
  p.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
  return QIcon(pixmap);
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: #ddd;"));
  return line;
}

QLabel* makeSubtitle(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QStringLiteral("color: #666; font-size: 11px;"));
  l->setWordWrap(true);
  return l;
}

// One tab of the strip.
class ChromeTab final : public QFrame {
 public:
  ChromeTab(const WebxrTab& tab, bool active, WebxrChromeTabBar* bar) : QFrame(bar), active_(active) {
    setObjectName(QStringLiteral("tab-") + tab.id);
    setMinimumWidth(72);
    setMaximumWidth(240);
    setFixedHeight(active ? 38 : 32);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(8);
    auto* favicon = new QLabel(this);
    favicon->setFixedSize(16, 16);
    favicon->setAlignment(Qt::AlignCenter);
    if (tab.progress > 0 && tab.progress < 1) {
      favicon->setText(QStringLiteral("◌"));
    } else {
      const QString host = QUrl(tab.url).host();
      favicon->setText(host.isEmpty() ? QStringLiteral("?") : host.left(1).toUpper());
      favicon->setStyleSheet(QStringLiteral("background: #d9cdf2; border-radius: 4px; font-size: 10px;"));
    }
    row->addWidget(favicon);
    title_ = new QLabel(this);
    title_->setText(fontMetrics().elidedText(tab.displayTitle(), Qt::ElideRight, 170));
    title_->setObjectName(QStringLiteral("title"));
    if (active) title_->setStyleSheet(QStringLiteral("font-weight: 500;"));
    row->addWidget(title_, 1);
    close_ = new QToolButton(this);
    close_->setText(QStringLiteral("×"));
    close_->setToolTip(QStringLiteral("Close tab"));
    close_->setFixedSize(28, 28);
    close_->setAutoRaise(true);
    row->addWidget(close_);
    const QString id = tab.id;
    QObject::connect(close_, &QToolButton::clicked, bar, [bar, id] { emit bar->closeRequested(id); });
    text_ = tab.displayTitle();
    id_ = id;
    bar_ = bar;
    updateLook();
  }
  QString text() const { return text_; }

 protected:
  void enterEvent(QEnterEvent*) override {
    hover_ = true;
    updateLook();
  }
  void leaveEvent(QEvent*) override {
    hover_ = false;
    updateLook();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit bar_->selectRequested(id_);
  }

 private:
  void updateLook() {
    // The close button shows on the active tab and the one under the
    // mouse; elsewhere its place stays empty.
    close_->setVisible(true);
    close_->setEnabled(active_ || hover_);
    close_->setStyleSheet(active_ || hover_ ? QString() : QStringLiteral("color: transparent; background: transparent;"));
    if (active_)
      setStyleSheet(QStringLiteral("ChromeTab, QFrame#%1 { background: white; border: 1px solid #e2dcef; "
                                   "border-bottom: none; border-top-left-radius: 8px; border-top-right-radius: 8px; }")
                        .arg(objectName()));
    else
      setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; }")
                        .arg(objectName(), hover_ ? QStringLiteral("rgba(255,255,255,60)") : QStringLiteral("transparent")));
  }

  bool active_;
  bool hover_ = false;
  QLabel* title_;
  QToolButton* close_;
  QString text_;
  QString id_;
  WebxrChromeTabBar* bar_;
};

}  // namespace

BarIconButton::BarIconButton(const QString& glyph, const QString& tooltip, QWidget* parent) : QToolButton(parent) {
  setText(glyph);
  setToolTip(tooltip);
  setAutoRaise(true);
  setFixedSize(36, 36);
  QFont f = font();
  f.setPixelSize(20);
  setFont(f);
  setColor(QColor());
}

void BarIconButton::setColor(const QColor& c) {
  const QColor color = c.isValid() ? c : kDarkViolet;
  setStyleSheet(QStringLiteral("QToolButton { color: %1; border-radius: 18px; } QToolButton:hover { background: "
                               "rgba(74,44,138,30); } QToolButton:disabled { color: #bbb; }")
                    .arg(color.name()));
}

// --- tab strip ------------------------------------------------------------------------

WebxrChromeTabBar::WebxrChromeTabBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(38);
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("kx--webxr--WebxrChromeTabBar { background: #7b5cc4; }"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 0, 4, 0);
  row->setSpacing(2);
  auto* close = new BarIconButton(QStringLiteral("✕"), QStringLiteral("Close WebXR"), this);
  close->setColor(Qt::white);
  connect(close, &QToolButton::clicked, this, &WebxrChromeTabBar::closeBrowserRequested);
  row->addWidget(close, 0, Qt::AlignBottom);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* strip = new QWidget(scroll);
  tabsLayout_ = new QHBoxLayout(strip);
  tabsLayout_->setContentsMargins(0, 0, 0, 0);
  tabsLayout_->setSpacing(2);
  tabsLayout_->addStretch(1);
  scroll->setWidget(strip);
  row->addWidget(scroll, 1);
  auto* add = new BarIconButton(QStringLiteral("+"), QStringLiteral("New tab"), this);
  add->setFixedSize(32, 32);
  add->setColor(Qt::white);
  connect(add, &QToolButton::clicked, this, &WebxrChromeTabBar::newTabRequested);
  row->addWidget(add, 0, Qt::AlignBottom);
}

void WebxrChromeTabBar::setTabs(const std::vector<WebxrTab>& tabs, const QString& activeTabId) {
  // Rebuilt only when something it shows changed (keeps the hover state).
  QString signature = activeTabId;
  for (const auto& tab : tabs)
    signature += QLatin1Char('|') + tab.id + QLatin1Char('/') + tab.displayTitle() + QLatin1Char('/') +
                 QUrl(tab.url).host() + QLatin1Char('/') + (tab.progress > 0 && tab.progress < 1 ? "1" : "0");
  if (signature == signature_) return;
  signature_ = signature;
  for (auto& [id, w] : tabWidgets_)
    if (w) w->deleteLater();
  tabWidgets_.clear();
  int index = 0;
  for (const auto& tab : tabs) {
    auto* w = new ChromeTab(tab, tab.id == activeTabId, this);
    tabsLayout_->insertWidget(index++, w, 0, Qt::AlignBottom);
    tabWidgets_.emplace_back(tab.id, w);
  }
}

QWidget* WebxrChromeTabBar::tabWidget(const QString& id) const {
  for (const auto& [tid, w] : tabWidgets_)
    if (tid == id) return w;
  return nullptr;
}

QString WebxrChromeTabBar::tabText(const QString& id) const {
  auto* w = static_cast<ChromeTab*>(tabWidget(id));
  return w ? w->text() : QString();
}

// --- toolbar ---------------------------------------------------------------------------

WebxrBrowserToolbar::WebxrBrowserToolbar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(48);
  setAutoFillBackground(true);
  setStyleSheet(QStringLiteral("kx--webxr--WebxrBrowserToolbar { background: white; }"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 4, 6, 4);
  row->setSpacing(4);
  back_ = new BarIconButton(QStringLiteral("←"), QStringLiteral("Back"), this);
  forward_ = new BarIconButton(QStringLiteral("→"), QStringLiteral("Forward"), this);
  reload_ = new BarIconButton(QStringLiteral("⟳"), QStringLiteral("Reload"), this);
  address_ = new QLineEdit(this);
  address_->setObjectName(QStringLiteral("address"));
  address_->addAction(new QAction(glyphIcon(QStringLiteral("🔍"), kGrey), QStringLiteral("Search"), address_),
                      QLineEdit::LeadingPosition);
  address_->setInputMethodHints(Qt::ImhUrlCharactersOnly);
  gyro_ = new BarIconButton(QStringLiteral("◎"), QStringLiteral("Glasses gyro for 360° video"), this);
  playMode_ = new BarIconButton(QStringLiteral("🖰"), QStringLiteral("Play mode"), this);
  activeDot_ = new QLabel(playMode_);
  activeDot_->setFixedSize(14, 14);
  activeDot_->move(playMode_->width() - 14, 0);
  activeDot_->setStyleSheet(QStringLiteral("background: #2e9d4a; border-radius: 7px;"));
  activeDot_->setAttribute(Qt::WA_TransparentForMouseEvents);
  activeDot_->hide();
  settings_ = new BarIconButton(QStringLiteral("⚙"), QStringLiteral("Settings"), this);
  row->addWidget(back_);
  row->addWidget(forward_);
  row->addWidget(reload_);
  row->addWidget(address_, 1);
  row->addWidget(gyro_);
  row->addWidget(playMode_);
  row->addWidget(settings_);
  connect(address_, &QLineEdit::returnPressed, this, [this] { emit addressSubmitted(address_->text()); });
}

void WebxrBrowserToolbar::setState(const WebxrToolbarState& s) {
  back_->setEnabled(s.hasController);
  forward_->setEnabled(s.hasController);
  reload_->setEnabled(s.hasController);
  // A new style sheet re-polishes the field: only when incognito changes.
  if (addressIncognito_ != s.incognito) {
    addressIncognito_ = s.incognito;
    address_->setStyleSheet(s.incognito ? QStringLiteral("QLineEdit { background: #3a3a3a; color: white; "
                                                         "border-radius: 18px; padding: 6px 10px; }")
                                        : QStringLiteral("QLineEdit { background: white; color: #222; border: 1px "
                                                         "solid #ddd; border-radius: 18px; padding: 6px 10px; }"));
  }
  gyro_->setText(s.deviceOrientationActive ? QStringLiteral("◉") : QStringLiteral("◎"));
  gyro_->setToolTip(s.deviceOrientationActive ? QStringLiteral("Glasses gyro for 360° video (on)")
                                              : QStringLiteral("Glasses gyro for 360° video"));
  gyro_->setColor(s.deviceOrientationActive && s.bridgeReady ? kGreen : kGrey);
  const bool playEnabled = s.bridgeReady && s.sessionActive;
  playMode_->setEnabled(playEnabled);
  playMode_->setText(s.playModeActive ? QStringLiteral("🖱") : QStringLiteral("🖰"));
  if (!playEnabled)
    playMode_->setColor(kGrey);
  else if (s.playModeActive)
    playMode_->setColor(kGreen);
  else if (s.playModePending)
    playMode_->setColor(kOrange);
  else
    playMode_->setColor(QColor());
  activeDot_->setVisible(s.showActiveDot);
}

bool WebxrBrowserToolbar::activeDotVisible() const { return !activeDot_->isHidden(); }

// --- play-mode layer, banner ----------------------------------------------------------------

WebxrPlayModeOverlay::WebxrPlayModeOverlay(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  setCursor(Qt::BlankCursor);
}

void WebxrPlayModeOverlay::mousePressEvent(QMouseEvent* e) {
  e->accept();
  if (onDown) onDown(e->buttons());
}

void WebxrPlayModeOverlay::mouseReleaseEvent(QMouseEvent* e) {
  e->accept();
  if (onUp) onUp(e->buttons());
}

void WebxrPlayModeOverlay::mouseDoubleClickEvent(QMouseEvent* e) { mousePressEvent(e); }

void WebxrPlayModeOverlay::wheelEvent(QWheelEvent* e) {
  e->accept();
  // Scroll delta in pixels as the page reads it: one notch away from the
  // user gives -100.
  const double dy = e->angleDelta().y() != 0 ? -e->angleDelta().y() / 120.0 * 100.0 : -e->pixelDelta().y();
  if (onScroll) onScroll(dy);
}

void WebxrPlayModeOverlay::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

WebxrConnectingBanner::WebxrConnectingBanner(QWidget* parent) : QFrame(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName(QStringLiteral("connectingBanner"));
  setStyleSheet(QStringLiteral("QFrame#connectingBanner { background: white; border-radius: 10px; border: 1px solid "
                               "#e0e0e0; }"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  auto* spinner = new QProgressBar(this);
  spinner->setRange(0, 0);
  spinner->setFixedSize(18, 18);
  spinner->setTextVisible(false);
  row->addWidget(spinner, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  auto* title = new QLabel(QStringLiteral("Connecting glasses..."), this);
  title->setStyleSheet(QStringLiteral("font-weight: 600;"));
  col->addWidget(title);
  text_ = makeSubtitle(QString(), this);
  col->addWidget(text_);
  row->addLayout(col, 1);
}

void WebxrConnectingBanner::setText(const QString& text) { text_->setText(text); }
QString WebxrConnectingBanner::text() const { return text_->text(); }

// --- view controls ----------------------------------------------------------------------------

WebxrSwitchRow::WebxrSwitchRow(const QString& glyph, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 8, 16, 8);
  auto* icon = new QLabel(glyph, this);
  icon->setFixedWidth(24);
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* col = new QVBoxLayout;
  col->addWidget(new QLabel(title, this));
  col->addWidget(makeSubtitle(subtitle, this));
  row->addLayout(col, 1);
  box_ = new QCheckBox(this);
  box_->setAccessibleName(title);
  row->addWidget(box_);
  connect(box_, &QCheckBox::toggled, this, &WebxrSwitchRow::changed);
}

void WebxrSwitchRow::setValue(bool on) {
  if (box_->isChecked() == on) return;
  QSignalBlocker block(box_);
  box_->setChecked(on);
}

bool WebxrSwitchRow::value() const { return box_->isChecked(); }

WebxrStereoControl::WebxrStereoControl(QWidget* parent)
    : WebxrSwitchRow(QStringLiteral("🥽"), QStringLiteral("Stereo mode"),
                     QStringLiteral("Split the view into left and right eyes for side-by-side VR"), parent) {}

WebxrPassthroughControl::WebxrPassthroughControl(QWidget* parent)
    : WebxrSwitchRow(QStringLiteral("📹"), QStringLiteral("Camera passthrough"),
                     QStringLiteral("Enable passthrough camera for immersive AR sessions on supported glasses"),
                     parent) {}

WebxrDegreeSlider::WebxrDegreeSlider(const QString& glyph, const QString& title, int min, int max, QWidget* parent)
    : QWidget(parent) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 8, 16, 8);
  auto* head = new QHBoxLayout;
  head->addWidget(new QLabel(glyph, this));
  head->addWidget(new QLabel(title, this), 1);
  value_ = new QLabel(this);
  head->addWidget(value_);
  col->addLayout(head);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setRange(min, max);
  slider_->setSingleStep(1);
  slider_->setPageStep(1);
  slider_->setAccessibleName(title);
  col->addWidget(slider_);
  // Every whole-degree step reports at once, also while dragging.
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    value_->setText(degreeText(v));
    slider_->setToolTip(degreeText(v));
    emit changed(static_cast<double>(v));
  });
}

QString WebxrDegreeSlider::degreeText(double degrees) {
  return QString::number(static_cast<long long>(std::llround(degrees))) + QStringLiteral("°");
}

void WebxrDegreeSlider::setValue(double degrees) {
  value_->setText(degreeText(degrees));
  QSignalBlocker block(slider_);
  slider_->setValue(static_cast<int>(std::lround(degrees)));
}

QString WebxrDegreeSlider::valueText() const { return value_->text(); }

WebxrFovControl::WebxrFovControl(QWidget* parent)
    : WebxrDegreeSlider(QStringLiteral("🎚"), QStringLiteral("Field of view"), 30, 120, parent) {}

WebxrPassthroughFovControl::WebxrPassthroughFovControl(QWidget* parent)
    : WebxrDegreeSlider(QStringLiteral("📷"), QStringLiteral("Passthrough camera FOV"), 45, 170, parent) {}

// --- drawer ---------------------------------------------------------------------------------------

WebxrTile::WebxrTile(const QString& title, const QString& subtitle, QWidget* parent) : QFrame(parent) {
  setCursor(Qt::PointingHandCursor);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 8, 16, 8);
  title_ = new QLabel(title, this);
  subtitle_ = makeSubtitle(subtitle, this);
  col->addWidget(title_);
  col->addWidget(subtitle_);
}

QString WebxrTile::title() const { return title_->text(); }

void WebxrTile::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) emit tapped();
}

WebxrBrowserDrawer::WebxrBrowserDrawer(const QPixmap& logo, const QString& title, QList<WebxrDrawerItem> items,
                                       QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("drawer"));
  setStyleSheet(QStringLiteral("QFrame#drawer { background: white; border-left: 1px solid #ddd; }"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* content = new QWidget(scroll);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 12, 0, 12);
  col->setSpacing(0);
  scroll->setWidget(content);

  auto* logoLabel = new QLabel(content);
  if (!logo.isNull()) logoLabel->setPixmap(logo.scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  col->addWidget(logoLabel, 0, Qt::AlignHCenter);
  auto* titleLabel = new QLabel(title, content);
  titleLabel->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
  col->addWidget(titleLabel, 0, Qt::AlignHCenter);

  auto* incognitoRow = new WebxrSwitchRow(QStringLiteral("🕶"), QStringLiteral("Incognito mode"),
                                          QStringLiteral("Enable IncognitoMode"), content);
  incognito_ = incognitoRow->checkBox();
  connect(incognitoRow, &WebxrSwitchRow::changed, this, &WebxrBrowserDrawer::incognitoChanged);
  col->addWidget(incognitoRow);
  col->addWidget(divider(content));
  auto* history = new WebxrTile(QStringLiteral("Browsing history"), QString(), content);
  historySubtitle_ = history->subtitleLabel();
  historyTile_ = history;
  connect(history, &WebxrTile::tapped, this, &WebxrBrowserDrawer::historyTapped);
  col->addWidget(history);
  col->addWidget(divider(content));
  auto* bindings = new WebxrTile(QStringLiteral("Play mode bindings"), QStringLiteral("Keyboard keys & mouse buttons"),
                                 content);
  bindingsTile_ = bindings;
  connect(bindings, &WebxrTile::tapped, this, &WebxrBrowserDrawer::bindingsTapped);
  col->addWidget(bindings);
  col->addWidget(divider(content));
  for (int i = 0; i < items.size(); ++i) {
    if (items[i].divider) {
      col->addWidget(divider(content));
      continue;
    }
    auto* tile = new WebxrTile(items[i].title, items[i].subtitle, content);
    connect(tile, &WebxrTile::tapped, this, [this, i] { emit itemTapped(i); });
    col->addWidget(tile);
  }
  stereo_ = new WebxrStereoControl(content);
  connect(stereo_, &WebxrSwitchRow::changed, this, &WebxrBrowserDrawer::stereoChanged);
  col->addWidget(stereo_);
  col->addWidget(divider(content));
  passthrough_ = new WebxrPassthroughControl(content);
  connect(passthrough_, &WebxrSwitchRow::changed, this, &WebxrBrowserDrawer::passthroughChanged);
  col->addWidget(passthrough_);
  passthroughFovBlock_ = new QWidget(content);
  auto* block = new QVBoxLayout(passthroughFovBlock_);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(0);
  block->addWidget(divider(passthroughFovBlock_));
  passthroughFov_ = new WebxrPassthroughFovControl(passthroughFovBlock_);
  connect(passthroughFov_, &WebxrDegreeSlider::changed, this, &WebxrBrowserDrawer::passthroughFovChanged);
  block->addWidget(passthroughFov_);
  col->addWidget(passthroughFovBlock_);
  col->addWidget(divider(content));
  fov_ = new WebxrFovControl(content);
  connect(fov_, &WebxrDegreeSlider::changed, this, &WebxrBrowserDrawer::fovChanged);
  col->addWidget(fov_);
  col->addWidget(divider(content));
  col->addStretch(1);
}

void WebxrBrowserDrawer::setState(const WebxrDrawerState& s) {
  {
    QSignalBlocker block(incognito_);
    incognito_->setChecked(s.incognito);
  }
  if (s.incognito)
    historySubtitle_->setText(QStringLiteral("Not saved in incognito"));
  else if (s.historyCount == 0)
    historySubtitle_->setText(QStringLiteral("No pages yet"));
  else
    historySubtitle_->setText(QString::number(s.historyCount) + QStringLiteral(" recent pages"));
  stereo_->setValue(s.settings.stereoEnabled);
  passthrough_->setValue(s.settings.passthroughEnabled);
  passthroughFovBlock_->setVisible(s.settings.passthroughEnabled);
  passthroughFov_->setSettings(s.settings);
  fov_->setSettings(s.settings);
}

QString WebxrBrowserDrawer::historySubtitle() const { return historySubtitle_->text(); }

bool WebxrBrowserDrawer::passthroughFovShown() const { return !passthroughFovBlock_->isHidden(); }

}  // namespace kx::webxr
