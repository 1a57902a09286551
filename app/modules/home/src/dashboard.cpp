#include "home/dashboard.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include "app_ui/app_container.hpp"
#include "app_ui/navigator.hpp"

namespace kx::app {

namespace {
QWidget* cardColumn(QWidget* parent) {
  auto* column = new QWidget(parent);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  return column;
}

QWidget* page(QWidget* self, QWidget* content, const QString& version, QWidget* leading) {
  auto* layout = new QVBoxLayout(self);
  layout->setContentsMargins(0, 0, 0, 0);
  AppContainer::Options options;
  options.leading = leading;
  auto* container = new AppContainer(content, version, options, self);
  layout->addWidget(container);
  return container;
}
}  // namespace

// --- FeatureCard -------------------------------------------------------------------------

FeatureCard::FeatureCard(const QIcon& icon, std::function<void()> action, const QString& subtitle,
                         const QString& title, QWidget* parent)
    : TapFrame([this] { activate(); }, parent), title_(title), subtitle_(subtitle), action_(std::move(action)) {
  setObjectName("featureCard");
  setProperty("card", true);
  setCursor(Qt::PointingHandCursor);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(16);
  shadow->setOffset(0, 4);
  setGraphicsEffect(shadow);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 12, 12);
  auto* iconLabel = new QLabel(this);
  iconLabel->setPixmap(icon.pixmap(32, 32));
  row->addWidget(iconLabel);
  auto* texts = new QVBoxLayout();
  auto* titleLabel = new QLabel(title, this);
  QFont tf = titleLabel->font();
  tf.setPointSizeF(12);
  tf.setBold(true);
  titleLabel->setFont(tf);
  texts->addWidget(titleLabel);
  auto* subtitleLabel = new QLabel(subtitle, this);
  QFont sf = subtitleLabel->font();
  sf.setPointSizeF(9);
  subtitleLabel->setFont(sf);
  subtitleLabel->setWordWrap(true);
  texts->addWidget(subtitleLabel);
  row->addLayout(texts, 1);
  button_ = new QToolButton(this);
  button_->setArrowType(Qt::RightArrow);
  button_->setAccessibleName(title);
  connect(button_, &QToolButton::clicked, this, [this] { activate(); });
  row->addWidget(button_);
}

void FeatureCard::activate() {
  if (action_) action_();
}


FeatureCard* buildDashboardOptions(const QIcon& icon, std::function<void()> action, const QString& subtitle,
                                   const QString& title) {
  return new FeatureCard(icon, std::move(action), subtitle, title);
}

void pushFeatureScreen(ScreenContext& context, QWidget* from, const QString& name, const FeatureScreenArgs& args) {
  auto* navigator = Navigator::of(from);
  if (!navigator) return;
  if (auto* screen = context.features.build(name, args)) (void)navigator->push(screen);
}

// --- Dashboard ------------------------------------------------------------------------------

std::vector<DashboardOption> dashboardOptions(const ArDevice& device, bool canAddVirtualDisplays) {
  std::vector<DashboardOption> out;
  if (canAddVirtualDisplays)
    out.push_back({QString::fromUtf8("Immersive Workspace \u2013 Quick Start"),
                   "Set up multiple virtual screens instantly with default settings", FeatureScreens::kArView, false});
  out.push_back({QString::fromUtf8("Immersive Workspace \u2013 Custom Setup"),
                 "Personalize your workspace with advanced screen layouts and controls", FeatureScreens::kArView, true});
  out.push_back({"WebXR Browser", QString::fromUtf8("Browse immersive sites and 360\u00B0/XR videos with your glasses in VR"),
                 FeatureScreens::kWebXrView, false});
  if (!std::holds_alternative<bridge::ar_device_type::Virtual>(device.deviceType))
    out.push_back({"Game Mode", "Play seamlessly in full immersion", FeatureScreens::kGamingModeView, false});
  out.push_back({"Immersive Environment", "Manage your immersive environment", FeatureScreens::kManageEnvironment, false});
  return out;
}

Dashboard::Dashboard(ScreenContext& context, ArDevice device, QWidget* parent)
    : QWidget(parent), context_(context), device_(std::move(device)) {
  setObjectName("Dashboard");
  disconnect_ = new QToolButton();
  disconnect_->setObjectName("disconnectButton");
  disconnect_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  disconnect_->setToolTip("Disconnect");
  connect(disconnect_, &QToolButton::clicked, this, [this] { context_.services.bridge.disconnectDevice(device_); });

  auto* column = cardColumn(nullptr);
  for (const auto& option : dashboardOptions(device_, Capabilities::canAddVirtualDisplays)) {
    QStyle::StandardPixmap which = QStyle::SP_DirHomeIcon;
    if (option.screen == FeatureScreens::kArView)
      which = option.isAdvancedSetup ? QStyle::SP_DesktopIcon : QStyle::SP_ComputerIcon;
    else if (option.screen == FeatureScreens::kWebXrView)
      which = QStyle::SP_DriveNetIcon;
    else if (option.screen == FeatureScreens::kGamingModeView)
      which = QStyle::SP_MediaPlay;
    auto* card = buildDashboardOptions(style()->standardIcon(which), [this, option] { open(option); }, option.subtitle,
                                       option.title);
    card->setParent(column);
    column->layout()->addWidget(card);
  }
  page(this, column, context_.appVersion(), disconnect_);
  showRatingDialogIfNeeded();
}

QList<FeatureCard*> Dashboard::cards() const { return findChildren<FeatureCard*>(); }

void Dashboard::open(const DashboardOption& option) {
  FeatureScreenArgs args;
  args.device = device_;
  args.isAdvancedSetup = option.isAdvancedSetup;
  pushFeatureScreen(context_, this, option.screen, args);
}

void Dashboard::showRatingDialogIfNeeded() {
  if (!context_.services.storage.showDonationDialog()) return;
  QPointer<Dashboard> self(this);
  context_.services.platform.navigation.afterNextFrame([self] {
    if (self && self->context_.showRatingDialogIfNeeded) self->context_.showRatingDialogIfNeeded(self);
  });
}

// --- MoreDashboard ---------------------------------------------------------------------------

MoreDashboard::MoreDashboard(ScreenContext& context, QWidget* parent) : QWidget(parent) {
  setObjectName("MoreDashboard");
  close_ = new QToolButton();
  close_->setObjectName("closeButton");
  close_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  close_->setToolTip("Back");
  connect(close_, &QToolButton::clicked, this, [this] {
    if (auto* n = Navigator::of(this)) n->remove(this);
  });
  auto* column = cardColumn(nullptr);
  auto* card = buildDashboardOptions(
      style()->standardIcon(QStyle::SP_MediaPlay),
      [this, &context] { pushFeatureScreen(context, this, FeatureScreens::kGamepadView, {}); },
      "Set up a gamepad server to connect your remote gamepad", "Gamepad Server");
  card->setParent(column);
  column->layout()->addWidget(card);
  page(this, column, context.appVersion(), close_);
}

QList<FeatureCard*> MoreDashboard::cards() const { return findChildren<FeatureCard*>(); }

}  // namespace kx::app
