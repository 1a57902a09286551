#include "workspace_controls/zivivaz_buttons.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "app_ui/icons.hpp"
#include "app_ui/navigator.hpp"
#include "app_ui/widget_ui.hpp"
#include "settings/manage_hotkey.hpp"
#include "workspace_controls/glasses_settings.hpp"
#include "workspace_controls/imu_filter_selection.hpp"
#include "workspace_controls/manage_environment.hpp"

namespace kx::app {

namespace sm = bridge::server_message;

namespace {
constexpr Clock::Duration kInputRepeat{33};
constexpr int kFirstRowMinWidth = 160;
constexpr int kFirstRowMaxColumns = 6;
}  // namespace

QString toString(ZiVivazButtonTypes type) {
  switch (type) {
    case ZiVivazButtonTypes::arrange: return "ZiVivazButtonTypes.arrange";
    case ZiVivazButtonTypes::addDesktop: return "ZiVivazButtonTypes.addDesktop";
    case ZiVivazButtonTypes::pickTarget: return "ZiVivazButtonTypes.pickTarget";
    case ZiVivazButtonTypes::removeAll: return "ZiVivazButtonTypes.removeAll";
    case ZiVivazButtonTypes::imuFilter: return "ZiVivazButtonTypes.imuFilter";
  }
  return {};
}

// --- ZiVivazButton and MoveButton --------------------------------------------------------------

ZiVivazButton::ZiVivazButton(const QString& label, const QIcon& icon, std::function<void()> action, QWidget* parent)
    : QPushButton(icon, label, parent) {
  setProperty("outlined", true);
  connect(this, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
}

MoveButton::MoveButton(const QIcon& icon, std::function<void()> onPress, std::function<void()> onRelease,
                       QWidget* parent)
    : QToolButton(parent), onPress_(std::move(onPress)), onRelease_(std::move(onRelease)) {
  setIcon(icon);
  setFixedSize(36, 36);
  setFocusPolicy(Qt::NoFocus);
}

void MoveButton::mousePressEvent(QMouseEvent* event) {
  QToolButton::mousePressEvent(event);
  if (event->button() != Qt::LeftButton || held_) return;
  held_ = true;
  onPress_();
}

void MoveButton::mouseReleaseEvent(QMouseEvent* event) {
  QToolButton::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) releaseIfHeld();
}

bool MoveButton::event(QEvent* event) {
  // The pointer is lost: the grab ended, the button was hidden or disabled.
  switch (event->type()) {
    case QEvent::UngrabMouse:
    case QEvent::Hide:
    case QEvent::EnabledChange:
    case QEvent::TouchCancel: releaseIfHeld(); break;
    default: break;
  }
  return QToolButton::event(event);
}

void MoveButton::releaseIfHeld() {
  if (!held_) return;
  held_ = false;
  onRelease_();
}

// --- ZiVivazButtons ---------------------------------------------------------------------------

ZiVivazButtons::ZiVivazButtons(ScreenContext& context, Params params, QWidget* parent)
    : QWidget(parent),
      context_(context),
      params_(std::move(params)),
      ziVivaz_(context.services.ziVivaz),
      virtualDisplays_(context.services.virtualDisplays) {
  setObjectName("ziVivazButtons");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* row = new QWidget(this);
  row->setObjectName("ziVivazButtonsFirstRow");
  firstRow_ = new QGridLayout(row);
  firstRow_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(row);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  column->addWidget(divider);
  column->addStretch(1);  // the connected controls go above it
  buildFirstRow();

  connect(&ziVivaz_.isConnected, &ObservableBase::changed, this, [this] {
    if (!ziVivaz_.isConnected.get()) stopInput(true);
    rebuildConnected();
  });
  rebuildConnected();
}

ZiVivazButtons::~ZiVivazButtons() {
  stopInput(true);
  // The keyboard pad releases its keys through this panel: it goes first.
  delete connected_.data();
}

void ZiVivazButtons::buildFirstRow() {
  auto* row = firstRow_->parentWidget();
  std::vector<QWidget*> items = params_.extraButtons;
  auto has = [this](ZiVivazButtonTypes t) {
    return std::find(params_.buttonTypes.begin(), params_.buttonTypes.end(), t) != params_.buttonTypes.end();
  };
  if (has(ZiVivazButtonTypes::addDesktop) && params_.canAddVirtualDisplays)
    items.push_back(new ZiVivazButton("Add Desktop", style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                                      [this] { virtualDisplays_.startAddVirtualDisplayFlow(); }, row));
  if (has(ZiVivazButtonTypes::removeAll) && params_.removeAllButton) {
    auto* vd = &virtualDisplays_;
    items.push_back(params_.removeAllButton([vd] { (void)vd->removeAll(); }, row));
  }
  items.push_back(new ZiVivazButton("Head tracking", style()->standardIcon(QStyle::SP_BrowserReload),
                                    [this] { push([this] { return new ImuFilterSelectionView(context_); }); }, row));
  items.push_back(new ZiVivazButton("Immersive", style()->standardIcon(QStyle::SP_DirIcon), [this] {
    push([this] { return new ManageEnvironment(context_, params_.assetPicker); });
  }, row));
  items.push_back(new ZiVivazButton("Hotkeys", style()->standardIcon(QStyle::SP_ComputerIcon),
                                    [this] { push([this] { return new ManageHotkey(context_); }); }, row));
  for (auto* item : items) {
    item->setParent(row);
    item->setMinimumWidth(kFirstRowMinWidth);
  }
  firstRowItems_ = std::move(items);
  layOutFirstRow();
}

void ZiVivazButtons::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOutFirstRow();
}

void ZiVivazButtons::layOutFirstRow() {
  // As many items of at least the minimum width as fit, at most six a row.
  const int spacing = std::max(0, firstRow_->horizontalSpacing());
  const int fit = (width() + spacing) / (kFirstRowMinWidth + spacing);
  const int columns = std::clamp(fit, 1, kFirstRowMaxColumns);
  if (columns == firstRowColumns_) return;
  firstRowColumns_ = columns;
  for (auto* item : firstRowItems_) firstRow_->removeWidget(item);
  int i = 0;
  for (auto* item : firstRowItems_) {
    firstRow_->addWidget(item, i / columns, i % columns);
    ++i;
  }
}

void ZiVivazButtons::rebuildConnected() {
  const bool connected = ziVivaz_.isConnected.get();
  if (!connected) {
    delete connected_.data();  // the keyboard pad releases its capture as it goes
    return;
  }
  if (connected_) return;
  auto* panel = new QWidget(this);
  panel->setObjectName("ziVivazConnectedControls");
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);

  auto* buttons = new QWidget(panel);
  auto* grid = new QGridLayout(buttons);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* s = style();
  const std::vector<ZiVivazButton*> live{
      new ZiVivazButton("Recenter", s->standardIcon(QStyle::SP_DialogResetButton),
                        [this] { send(sm::HotKeyAction{bridge::HotKeyAction::recenter}); }, buttons),
      new ZiVivazButton("Sync Displays", s->standardIcon(QStyle::SP_BrowserReload),
                        [this] { send(sm::SyncDisplayPositions{}); }, buttons),
      new ZiVivazButton("Zoom Out", s->standardIcon(QStyle::SP_TitleBarNormalButton),
                        [this] { send(sm::ZoomOutCamera{}); }, buttons),
      new ZiVivazButton("Enter ZiVivaz", s->standardIcon(QStyle::SP_ArrowForward), [this] { enterZiVivaz(); }, buttons),
      new ZiVivazButton("Calibrate", s->standardIcon(QStyle::SP_MessageBoxInformation), [this] { calibrate(); },
                        buttons),
      new ZiVivazButton("Glasses Settings", settingsIcon(),
                        [this] { push([this] { return new GlassesSettings(context_); }); }, buttons),
  };
  for (std::size_t i = 0; i < live.size(); ++i)
    grid->addWidget(live[i], static_cast<int>(i / 3), static_cast<int>(i % 3));
  row->addWidget(buttons, 1);

  // The move pad: a cross of four arrows and a column of two.
  auto* pad = new QWidget(panel);
  pad->setObjectName("movePad");
  auto* padRow = new QHBoxLayout(pad);
  padRow->setContentsMargins(0, 0, 0, 0);
  auto* cross = new QGridLayout();
  auto* upDown = new QVBoxLayout();
  auto make = [this, pad](Move move, QStyle::StandardPixmap icon, const char* name) {
    auto* b = new MoveButton(style()->standardIcon(icon), [this, move] { pressMove(move); },
                             [this, move] { releaseMove(move); }, pad);
    b->setObjectName(name);
    b->setAccessibleName(name);
    moveButtons_[static_cast<std::size_t>(move)] = b;
    return b;
  };
  cross->addWidget(make(Move::up, QStyle::SP_ArrowUp, "moveUp"), 0, 1);
  cross->addWidget(make(Move::left, QStyle::SP_ArrowLeft, "moveLeft"), 1, 0);
  cross->addWidget(make(Move::down, QStyle::SP_ArrowDown, "moveDown"), 1, 1);
  cross->addWidget(make(Move::right, QStyle::SP_ArrowRight, "moveRight"), 1, 2);
  upDown->addWidget(make(Move::upper, QStyle::SP_TitleBarShadeButton, "moveUpper"));
  upDown->addWidget(make(Move::lower, QStyle::SP_TitleBarUnshadeButton, "moveLower"));
  padRow->addLayout(cross);
  padRow->addLayout(upDown);
  row->addWidget(pad);

  keyboardPad_ = new ZiVivazKeyboardMovePad(
      true, [this](const std::string& key, bool pressed) { sendKeyboardInput(key, pressed); }, [] {},
      params_.pointerLock, panel);
  row->addWidget(keyboardPad_);

  connected_ = panel;
  static_cast<QVBoxLayout*>(layout())->insertWidget(2, panel);
  panel->show();
}

void ZiVivazButtons::send(ServerMessage message) { (void)ziVivaz_.sendMessageToZiVivaz(std::move(message)); }

void ZiVivazButtons::push(const std::function<QWidget*()>& builder) {
  Navigator* navigator = Navigator::of(this);
  if (!navigator) navigator = AppRouter::context();
  if (!navigator) return;
  (void)AppRouter::push(navigator, builder);
}

void ZiVivazButtons::enterZiVivaz() {
  if (ziVivaz_.isConnected.get()) {
    send(sm::MoveMouseToZiVivaz{});
    return;
  }
  (void)context_.ui().presentError("ZiVivaz is not connected");
}

void ZiVivazButtons::calibrate() {
  QPointer<ZiVivazButtons> self(this);
  (void)kDialog(
      "Please keep your glasses on flat surface", this,
      [self](QDialog& dialog) {
        dialog.accept();
        if (self) self->send(sm::StartCalibration{});
      },
      "Calibrate", {}, "Cancel", "Continue");
}

void ZiVivazButtons::sendKeyboardInput(const std::string& key, bool pressed) {
  if (!ziVivaz_.isConnected.get()) return;
  send(sm::KeyboardInput{key, pressed});
}

// --- move pad ---------------------------------------------------------------------------------

void ZiVivazButtons::pressMove(Move move) {
  held_[static_cast<std::size_t>(move)] = true;
  recomputeAndSend();
}

void ZiVivazButtons::releaseMove(Move move) {
  held_[static_cast<std::size_t>(move)] = false;
  recomputeAndSend();
}

void ZiVivazButtons::recomputeAndSend() {
  auto held = [this](Move m) { return held_[static_cast<std::size_t>(m)]; };
  x_ = (held(Move::left) ? 1.0 : 0.0) + (held(Move::right) ? -1.0 : 0.0);
  y_ = (held(Move::up) ? -1.0 : 0.0) + (held(Move::down) ? 1.0 : 0.0);
  z_ = (held(Move::upper) ? 1.0 : 0.0) + (held(Move::lower) ? -1.0 : 0.0);
  if (x_ == 0 && y_ == 0 && z_ == 0) {
    // Opposite buttons held together cancel out: that counts as released.
    stopInput();
    return;
  }
  startInputTimer();
  sendInput();
}

void ZiVivazButtons::startInputTimer() {
  if (timer_) return;
  scheduleTick();
}

void ZiVivazButtons::scheduleTick() {
  timer_ = context_.clock().schedule(kInputRepeat, [this] {
    scheduleTick();
    sendInput();
  });
}

void ZiVivazButtons::sendInput() {
  if (!ziVivaz_.isConnected.get()) return;
  send(sm::CameraMoveInput{static_cast<float>(x_), static_cast<float>(y_), static_cast<float>(z_)});
}

void ZiVivazButtons::stopInput(bool forceZero) {
  if (timer_) context_.clock().cancel(*timer_);
  timer_.reset();
  held_.fill(false);
  x_ = y_ = z_ = 0;
  if (forceZero) sendInput();
}

}  // namespace kx::app
