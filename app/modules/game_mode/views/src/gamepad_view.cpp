#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>

#include "app_ui/app_container.hpp"
#include "game_mode_views/game_mode_views.hpp"
#include "view_parts.hpp"

namespace kx::game_mode::views {

namespace {
QProgressBar* spinner(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 0);
  bar->setMaximumWidth(60);
  return bar;
}
}  // namespace

GamepadView::GamepadView(VirtualPad& pad, GamepadDriver& driver, kx::app::Ui& ui, QString appVersion,
                         GamepadServer::AddressLister addresses, QWidget* parent)
    : QWidget(parent),
      driver_(driver),
      server_(std::make_unique<GamepadServer>(pad, driver, ui, std::move(addresses))) {
  setObjectName("GamepadView");
  // The two fields live as long as the screen; the body shows them while ready.
  body_ = new QWidget();
  new QVBoxLayout(body_);
  body_->layout()->setContentsMargins(0, 0, 0, 0);
  host_ = new QLineEdit(server_->hostText, body_);
  host_->setObjectName("hostField");
  host_->setAccessibleName("Host");
  host_->setPlaceholderText("LAN IPv4, or 0.0.0.0 for all interfaces");
  host_->setInputMethodHints(Qt::ImhPreferNumbers);
  port_ = new QLineEdit(server_->portText, body_);
  port_->setObjectName("portField");
  port_->setAccessibleName("Port");
  port_->setPlaceholderText("5000");
  port_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), port_));
  connect(host_, &QLineEdit::textChanged, this, [this](const QString& t) { server_->hostText = t; });
  connect(port_, &QLineEdit::textChanged, this, [this](const QString& t) { server_->portText = t; });

  kx::app::AppContainer::Options options;
  options.leading = backButton(this);
  options.title = kx::app::boldLabel(gamepad_text::kTitle, nullptr, 14);
  subtitle_ = new QLabel();
  subtitle_->setObjectName("subtitle");
  subtitle_->setWordWrap(true);
  options.subtitle = subtitle_;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new kx::app::AppContainer(body_, appVersion, options, this));

  connect(server_.get(), &GamepadServer::changed, this, &GamepadView::rebuild);
  rebuild();
}

GamepadView::~GamepadView() {
  disconnect(server_.get(), nullptr, this, nullptr);
  server_->close();
}

void GamepadView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  afterFirstShow(this, shown_, [this] { server_->open(); });
}

void GamepadView::rebuild() {
  subtitle_->setText(server_->subtitle());
  if (host_->text() != server_->hostText) host_->setText(server_->hostText);
  auto* column = static_cast<QVBoxLayout*>(body_->layout());
  // The fields outlive the layout that is cleared.
  column->removeWidget(host_);
  column->removeWidget(port_);
  host_->hide();
  port_->hide();
  clearLayout(column);
  auto& s = *server_;
  const GamepadDriverTexts texts = driver_.texts();
  using Gate = GamepadServer::Gate;

  if (s.gate() == Gate::loading) {
    column->addWidget(spinner(body_), 0, Qt::AlignCenter);
  } else if (s.gate() == Gate::installRequired) {
    auto* text = new QLabel(texts.missingBody, body_);
    text->setObjectName("driverMissingText");
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    auto* install = button(texts.installButton, body_, [this] { server_->launchInstaller(); });
    install->setEnabled(!s.busy());
    column->addWidget(install);
    if (s.busy()) column->addWidget(spinner(body_));
    auto* again = button("Check again", body_, [this] { server_->probe(); });
    again->setEnabled(!s.busy() && !s.probing());
    column->addWidget(again);
    if (s.probing()) column->addWidget(spinner(body_));
  } else {
    auto* driverCard = makeCard(body_);
    auto* row = new QHBoxLayout();
    auto* icon = new QLabel(driverCard);
    icon->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(24, 24));
    row->addWidget(icon);
    auto* cardTexts = new QVBoxLayout();
    cardTexts->addWidget(sectionHeader(texts.driverName, driverCard));
    cardTexts->addWidget(new QLabel("Version " + s.driverVersion().value_or(QString()), driverCard));
    row->addLayout(cardTexts, 1);
    auto* installer = button("", driverCard, [this] { server_->launchInstaller(); });
    installer->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    installer->setToolTip(texts.installButton);
    installer->setEnabled(!s.busy() && !s.probing());
    row->addWidget(installer);
    auto* refresh = button("", driverCard, [this] { server_->probe(); });
    refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    refresh->setToolTip("Check again");
    refresh->setEnabled(!s.busy() && !s.probing());
    row->addWidget(refresh);
    if (s.probing()) row->addWidget(spinner(driverCard));
    static_cast<QVBoxLayout*>(driverCard->layout())->addLayout(row);
    column->addWidget(driverCard);

    column->addWidget(new QLabel("Host", body_));
    column->addWidget(host_);
    host_->show();
    column->addWidget(new QLabel("Port", body_));
    column->addWidget(port_);
    port_->show();
    auto* action = s.serving() ? button("Stop UDP gamepad server", body_, [this] { server_->stop(); })
                               : button("Start UDP gamepad server", body_, [this] { server_->start(); });
    action->setIcon(style()->standardIcon(s.serving() ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    action->setEnabled(!s.busy());
    column->addWidget(action);
  }
  column->addStretch(1);
}

}  // namespace kx::game_mode::views
