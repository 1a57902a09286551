#include <QGridLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "app_ui/app_container.hpp"
#include "app_ui/navigator.hpp"
#include "app_ui/widget_ui.hpp"
#include "app_views/file_download_dialog.hpp"
#include "app_views/in_app_router.hpp"
#include "app_views/screen_context.hpp"
#include "game_mode_views/game_mode_views.hpp"
#include "view_parts.hpp"

namespace kx::game_mode::views {

namespace {

QStyle::StandardPixmap iconOf(const QString& kind) {
  if (kind == QLatin1String("gamepad")) return QStyle::SP_MediaPlay;
  if (kind == QLatin1String("mouse")) return QStyle::SP_ArrowUp;
  if (kind == QLatin1String("network_check")) return QStyle::SP_DriveNetIcon;
  return QStyle::SP_BrowserReload;  // the web globe
}

}  // namespace

QIcon handlerIcon(QWidget* w, const QString& kind) { return w->style()->standardIcon(iconOf(kind)); }

QToolButton* backButton(QWidget* page) {
  auto* back = new QToolButton();
  back->setObjectName("backButton");
  back->setToolTip("Back");
  back->setIcon(page->style()->standardIcon(QStyle::SP_ArrowBack));
  QObject::connect(back, &QToolButton::clicked, page, [page] {
    if (auto* n = kx::app::Navigator::of(page)) n->remove(page);
  });
  return back;
}

/// The pages the game mode screen opens, on the navigator that shows it.
class GamingModeView::Navigator final : public GameModeNavigator {
 public:
  Navigator(GamingModeView& view, GameModeViewServices& s) : view_(&view), s_(s) {}

  void openConnection(const kx::bridge::ArDevice& device, const ConnectionRequest& request) override {
    if (!view_) return;
    pushPage(view_, new GameModeConnectionView(s_, device, request), {});
  }

  kx::app::Task<std::optional<kx::bridge::RenderingWindow>> pushMonitorSelection(
      kx::bridge::ArDevice device, std::optional<QString> title) override {
    QWidget* page = view_ && s_.monitorSelection ? s_.monitorSelection(device, title) : nullptr;
    kx::app::BridgeService* bridge = &s_.bridge;
    kx::app::Completer<std::optional<kx::bridge::RenderingWindow>> closed;
    pushPage(view_, page, [closed, bridge](std::optional<QVariant> outcome) mutable {
      std::optional<kx::bridge::RenderingWindow> picked;
      if (outcome && outcome->canConvert<kx::bridge::RenderingWindow>())
        picked = outcome->value<kx::bridge::RenderingWindow>();
      else if (outcome && outcome->canConvert<qint64>())
        for (const auto& m : bridge->availableMonitors.get())
          if (static_cast<qint64>(m.id) == outcome->toLongLong()) picked = m;
      closed.complete(picked);
    });
    return closed.task();
  }

  void pushVrTo3dConfigPage(const kx::bridge::ArDevice& device, const NetworkProtocolConfig& config,
                            std::function<void(const NetworkProtocolConfig&)> onSave,
                            std::function<void()> closed) override {
    if (!view_) return;
    pushPage(view_, new VrTo3dConfigManager(s_, *this, device, config, std::move(onSave)),
             [closed = std::move(closed)](std::optional<QVariant>) {
               if (closed) closed();
             });
  }

  kx::app::Task<void> presentInformationalDialog(QString title, QString message, QString dialogKey,
                                                  QString confirmText, std::function<void()> onConfirm,
                                                  QStringList closeButtons) override {
    std::vector<kx::app::DialogButton> buttons;
    for (const QString& label : closeButtons) buttons.push_back({label, [](QDialog& d) { d.accept(); }});
    kx::app::StorageService& storage = s_.storage;
    kx::app::InfoDialogFlags flags{[&storage](const QString& key) { return storage.canShowInfoDialog(key); },
                                   [&storage](const QString& key) { storage.setShowInfoDialog(key); }};
    return kx::app::presentInformationalDialog(message, dialogParent(), flags, title, dialogKey, std::move(buttons),
                                               confirmText, std::move(onConfirm));
  }

  kx::app::Task<bool> confirm(QString title, QString message, QString cancelText, QString confirmText) override {
    auto answer = std::make_shared<bool>(false);
    co_await kx::app::kDialog(
        message, dialogParent(),
        [answer](QDialog& d) {
          *answer = true;
          d.accept();
        },
        title, {}, cancelText, confirmText);
    co_return *answer;
  }

  kx::app::Task<kx::app::Result<std::optional<DownloadResult>>> download(std::vector<DownloadItem> items) override {
    std::vector<kx::app::DownloadItem> offered;
    for (const auto& i : items)
      offered.push_back({i.url, i.fileName, i.saveFolder, i.title, i.subtitle, i.sha256});
    QWidget* parent = dialogParent();
    auto* dialog = new kx::app::FileDownloadDialog(std::move(offered), parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    kx::app::Completer<kx::app::Result<std::optional<DownloadResult>>> done;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int code) mutable {
      if (code != QDialog::Accepted || !dialog->downloaded() || !dialog->selectedIndex())
        return done.complete(std::optional<DownloadResult>());
      done.complete(std::optional<DownloadResult>(
          DownloadResult{static_cast<int>(*dialog->selectedIndex()), *dialog->downloaded()}));
    });
    dialog->open();
    return done.task();
  }

 private:
  /// The view while it lives, else the application's window.
  QWidget* dialogParent() const {
    return view_ ? static_cast<QWidget*>(view_.data()) : kx::app::AppRouter::context();
  }

  QPointer<GamingModeView> view_;
  GameModeViewServices& s_;
};

GameModeNavigator& GamingModeView::navigator() { return *navigator_; }

GamingModeView::GamingModeView(GameModeViewServices& services, kx::bridge::ArDevice device,
                               std::map<QString, QString> queryParameters, QWidget* parent)
    : QWidget(parent), s_(services), navigator_(std::make_unique<Navigator>(*this, services)) {
  setObjectName("GamingModeView");
  state_ = std::make_unique<GamingModeState>(
      GameModeServices{s_.storage, s_.ui, *navigator_, s_.bridge, s_.files, s_.programs,
                       s_.driverInfo, s_.vrto3dJson, s_.releases, s_.documentationBase},
      std::move(device), std::move(queryParameters));

  auto* content = new QWidget();
  cards_ = new QVBoxLayout(content);
  cards_->setContentsMargins(0, 0, 0, 0);
  cards_->setSpacing(14);

  kx::app::AppContainer::Options options;
  options.leading = backButton(this);
  options.title = kx::app::boldLabel(state_->title(), nullptr, 14);
  options.subtitle = new QLabel(GamingModeState::subtitle());
  options.trailing = settingsButton(this, s_.settingsScreen);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new kx::app::AppContainer(content, s_.appVersion, options, this));

  connect(state_.get(), &GamingModeState::changed, this, &GamingModeView::rebuild);
  rebuild();
  state_->open();
}

GamingModeView::~GamingModeView() { state_->close(); }

void GamingModeView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  afterFirstShow(this, shown_, [this] { state_->onFirstFrame(); });
}

void GamingModeView::rebuild() {
  clearLayout(cards_);
  cardByTitle_.clear();
  for (const auto& c : state_->handlerCards()) {
    QWidget* w = buildHandlerCard(c);
    cardByTitle_[c.title] = w;
    cards_->addWidget(w);
  }
  cards_->addStretch(1);
}

QWidget* GamingModeView::buildHandlerCard(const HandlerCard& c) {
  const QString title = c.title;
  // A tap starts the handler once the click is over: starting it may rebuild
  // the cards, this one with them.
  auto* frame = asCard(new kx::app::TapFrame(
      [this, title] { QTimer::singleShot(0, this, [this, title] { state_->startHandler(title); }); }));
  frame->setObjectName("handlerCard");
  frame->setAccessibleName(c.title);
  auto* column = static_cast<QVBoxLayout*>(frame->layout());

  auto* row = new QHBoxLayout();
  auto* icon = new QLabel(frame);
  icon->setPixmap(handlerIcon(this, c.icon).pixmap(32, 32));
  row->addWidget(icon);
  auto* texts = new QVBoxLayout();
  auto* titleRow = new QHBoxLayout();
  titleRow->addWidget(sectionHeader(c.title, frame));
  if (c.documentationPath) {
    auto* docs = new QToolButton(frame);
    docs->setObjectName("documentationButton");
    docs->setToolTip("Documentation");
    docs->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    const QString path = *c.documentationPath;
    connect(docs, &QToolButton::clicked, this, [this, path] { openLink(s_.links, state_->documentationUrl(path)); });
    titleRow->addWidget(docs);
  }
  titleRow->addStretch(1);
  texts->addLayout(titleRow);
  auto* subtitle = new QLabel(c.subtitle, frame);
  subtitle->setObjectName("cardSubtitle");
  texts->addWidget(subtitle);
  row->addLayout(texts, 1);
  auto* editButton = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView), "Edit", frame);
  editButton->setObjectName("editButton");
  editButton->setAccessibleName("Edit " + c.title);
  connect(editButton, &QPushButton::clicked, this, [this, title] { edit(title); });
  row->addWidget(editButton);
  auto* forward = new QToolButton(frame);
  forward->setArrowType(Qt::RightArrow);
  forward->setAccessibleName(c.title);
  connect(forward, &QToolButton::clicked, this, [this, title] { state_->startHandler(title); });
  row->addWidget(forward);
  column->addLayout(row);

  if (c.title == QLatin1String("SteamVR") && state_->showsSteamVrActions()) {
    auto* divider = new QFrame(frame);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    if (auto line = state_->driverVersionLine()) column->addWidget(new QLabel(*line, frame));
    column->addWidget(buildSteamVrActions());
  }
  return frame;
}

QWidget* GamingModeView::buildSteamVrActions() {
  auto* section = new QWidget();
  section->setObjectName("steamVrActions");
  auto* grid = new QGridLayout(section);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(10);
  const QStringList labels = state_->steamVrActionLabels();
  QPointer<GamingModeState> state(state_.get());
  auto action = [state](const QString& label) -> std::function<void()> {
    return [state, label] {
      if (!state) return;
      if (label == QLatin1String("Open Drivers Folder")) return state->openDriversFolder();
      if (label == QLatin1String("Uninstall Driver")) return state->uninstallSteamVRDriver();
      if (label == QLatin1String("Install Driver")) return (void)state->installSteamVRDriver();
      if (label == QLatin1String("Check Update")) return state->checkForSteamVRDriverUpdate(true);
      if (label == QLatin1String("Launch SteamVR")) return (void)state->launchSteamVR();
      state->toggleAutoLaunch();
    };
  };
  // All but the last are small chips; "Launch SteamVR" spans the row below them.
  for (int i = 0; i + 1 < labels.size(); ++i) {
    auto* chip = button(labels[i], section, action(labels[i]));
    chip->setProperty("chipStyle", "secondary");
    grid->addWidget(chip, i / 2, i % 2);
  }
  if (!labels.isEmpty()) {
    auto* launch = button(labels.back(), section, action(labels.back()));
    launch->setProperty("chipStyle", "primary");
    launch->setStyleSheet("font-weight: bold;");
    grid->addWidget(launch, (static_cast<int>(labels.size()) + 1) / 2, 0, 1, 2);
  }
  return section;
}

QWidget* GamingModeView::card(const QString& title) const {
  auto it = cardByTitle_.find(title);
  return it == cardByTitle_.end() ? nullptr : it->second;
}

QString GamingModeView::cardSubtitle(const QString& title) const {
  auto* c = card(title);
  auto* label = c ? c->findChild<QLabel*>("cardSubtitle") : nullptr;
  return label ? label->text() : QString();
}

void GamingModeView::tapCard(const QString& title) { state_->startHandler(title); }

void GamingModeView::tapEdit(const QString& title) {
  if (auto* c = card(title))
    if (auto* b = c->findChild<QPushButton*>("editButton")) b->click();
}

void GamingModeView::edit(const QString& title) {
  QPointer<GamingModeState> state(state_.get());
  if (title == QLatin1String("SteamVR")) return state_->editSteamVRConfig();
  if (title == QLatin1String("Mouse Handler")) {
    auto* dialog = new MouseEventHandlerConfigEditDialog(
        state_->mouseEventHandlerConfig(),
        [state](const MouseEventHandlerConfig& c) {
          if (state) state->saveMouseEventHandlerConfig(c);
        },
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return;
  }
  const bool openTrack = title == QLatin1String("OpenTrack");
  if (!openTrack && title != QLatin1String("WebXR Server")) return;
  auto holder = std::make_shared<QPointer<QDialog>>();
  auto* dialog = new NetworkProtocolConfigEditorDialog(
      openTrack ? network_editor_text::kOpenTrackTitle : network_editor_text::kWebXrServerTitle,
      openTrack ? state_->openTrackConfig() : state_->webSocketHandlerConfig(),
      [state, holder, openTrack](const NetworkProtocolConfig& c) {
        // The screen closes the dialog, then takes the value.
        if (*holder) (*holder)->accept();
        if (!state) return;
        if (openTrack) state->saveOpenTrackConfig(c);
        else state->saveWebSocketHandlerConfig(c);
      },
      this);
  *holder = dialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

}  // namespace kx::game_mode::views
