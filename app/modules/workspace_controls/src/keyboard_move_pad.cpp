#include "workspace_controls/keyboard_move_pad.hpp"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

namespace kx::app {

// --- key names -------------------------------------------------------------------------

namespace {

// X11 key symbols of the left and right modifiers.
constexpr quint32 kShiftR = 0xffe2, kControlR = 0xffe4, kMetaR = 0xffe8, kAltR = 0xffea;

std::string leftOrRight(const QKeyEvent& event, quint32 rightSym, const char* left, const char* right) {
  return event.nativeVirtualKey() == rightSym ? right : left;
}

const std::map<int, const char*>& mainKeys() {
  static const std::map<int, const char*> table{
      {Qt::Key_QuoteLeft, "Backquote"},  {Qt::Key_Backslash, "Backslash"},   {Qt::Key_BracketLeft, "BracketLeft"},
      {Qt::Key_BracketRight, "BracketRight"}, {Qt::Key_Comma, "Comma"},      {Qt::Key_Equal, "Equal"},
      {Qt::Key_Minus, "Minus"},          {Qt::Key_Period, "Period"},         {Qt::Key_QuoteDbl, "Quote"},
      {Qt::Key_Semicolon, "Semicolon"},  {Qt::Key_Slash, "Slash"},           {Qt::Key_Space, "Space"},
      {Qt::Key_Backspace, "Backspace"},  {Qt::Key_CapsLock, "CapsLock"},     {Qt::Key_Menu, "ContextMenu"},
      {Qt::Key_Return, "Enter"},         {Qt::Key_Tab, "Tab"},               {Qt::Key_Delete, "Delete"},
      {Qt::Key_End, "End"},              {Qt::Key_Home, "Home"},             {Qt::Key_Insert, "Insert"},
      {Qt::Key_PageDown, "PageDown"},    {Qt::Key_PageUp, "PageUp"},         {Qt::Key_Down, "ArrowDown"},
      {Qt::Key_Left, "ArrowLeft"},       {Qt::Key_Right, "ArrowRight"},      {Qt::Key_Up, "ArrowUp"},
      {Qt::Key_Enter, "NumpadEnter"},
  };
  return table;
}

const std::map<int, const char*>& keypadKeys() {
  static const std::map<int, const char*> table{
      {Qt::Key_Plus, "NumpadAdd"},      {Qt::Key_Period, "NumpadDecimal"}, {Qt::Key_Comma, "NumpadDecimal"},
      {Qt::Key_Slash, "NumpadDivide"},  {Qt::Key_Enter, "NumpadEnter"},    {Qt::Key_Return, "NumpadEnter"},
      {Qt::Key_Equal, "NumpadEqual"},   {Qt::Key_Asterisk, "NumpadMultiply"}, {Qt::Key_Minus, "NumpadSubtract"},
  };
  return table;
}

}  // namespace

std::optional<std::string> rendererKeyCodeFromLogicalKey(const QKeyEvent& event) {
  const int key = event.key();
  const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
  if (keypad) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return "Numpad" + std::to_string(key - Qt::Key_0);
    if (auto it = keypadKeys().find(key); it != keypadKeys().end()) return std::string(it->second);
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string("Key") + static_cast<char>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return "Digit" + std::to_string(key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return "F" + std::to_string(key - Qt::Key_F1 + 1);
  switch (key) {
    case Qt::Key_Shift: return leftOrRight(event, kShiftR, "ShiftLeft", "ShiftRight");
    case Qt::Key_Control: return leftOrRight(event, kControlR, "ControlLeft", "ControlRight");
    case Qt::Key_Alt: return leftOrRight(event, kAltR, "AltLeft", "AltRight");
    case Qt::Key_AltGr: return std::string("AltRight");
    case Qt::Key_Meta: return leftOrRight(event, kMetaR, "SuperLeft", "SuperRight");
    case Qt::Key_Super_L: return std::string("SuperLeft");
    case Qt::Key_Super_R: return std::string("SuperRight");
    default: break;
  }
  if (auto it = mainKeys().find(key); it != mainKeys().end()) return std::string(it->second);
  return std::nullopt;
}

// --- pointer lock ------------------------------------------------------------------------------

namespace {
/// Ends the lock when the target goes away.
class LockSession final : public QObject {
 public:
  LockSession(QWidget* target, std::function<void()> onEnd) : target_(target), onEnd_(std::move(onEnd)) {
    target_->grabMouse(Qt::BlankCursor);
    connect(target_, &QObject::destroyed, this, [this] {
      auto end = std::move(onEnd_);
      if (end) end();
    });
  }
  void stop() {
    onEnd_ = nullptr;
    if (target_) target_->releaseMouse();
  }

 private:
  QPointer<QWidget> target_;
  std::function<void()> onEnd_;
};
}  // namespace

Result<std::function<void()>> QtPointerLock::start(QWidget* target, std::function<void()> onEnd) {
  if (!target || !target->isVisible()) return fail("No window to lock the pointer to");
  auto* session = new LockSession(target, std::move(onEnd));
  QPointer<LockSession> guard(session);
  return std::function<void()>([guard] {
    if (!guard) return;
    guard->stop();
    guard->deleteLater();
  });
}

Status QtPointerLock::showPointer() {
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  return {};
}

PointerLock& defaultPointerLock() {
  static QtPointerLock lock;
  return lock;
}

// --- the pad ----------------------------------------------------------------------------------

/// The pad's entry in the application's key handling while it captures.
class ZiVivazKeyboardMovePad::Handler final : public QObject {
 public:
  explicit Handler(ZiVivazKeyboardMovePad& pad) : pad_(pad) { qApp->installEventFilter(this); }
  ~Handler() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    return pad_.handleKeyEvent(static_cast<QKeyEvent*>(event));
  }

 private:
  ZiVivazKeyboardMovePad& pad_;
};

ZiVivazKeyboardMovePad::ZiVivazKeyboardMovePad(bool enabled, KeyInput onKeyInput, std::function<void()> onReleased,
                                               PointerLock* pointerLock, QWidget* parent)
    : QFrame(parent),
      enabled_(enabled),
      onKeyInput_(std::move(onKeyInput)),
      onReleased_(std::move(onReleased)),
      pointerLock_(pointerLock ? *pointerLock : defaultPointerLock()) {
  setObjectName("keyboardMovePad");
  setFixedSize(96, 96);
  setFrameShape(QFrame::StyledPanel);
  setCursor(Qt::PointingHandCursor);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 4, 4, 6);
  auto* top = new QHBoxLayout();
  top->addStretch(1);
  help_ = new QToolButton(this);
  help_->setObjectName("keyboardCaptureHelp");
  help_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
  help_->setAutoRaise(true);
  help_->setToolTip("Keyboard capture");
  help_->setFocusPolicy(Qt::NoFocus);
  connect(help_, &QToolButton::clicked, this, [this] { showHelp(); });
  top->addWidget(help_);
  column->addLayout(top);
  icon_ = new QLabel(this);
  icon_->setAlignment(Qt::AlignCenter);
  icon_->setText(QString::fromUtf8("\u2328"));  // a keyboard
  column->addWidget(icon_);
  label_ = new QLabel(this);
  label_->setObjectName("keyboardCaptureLabel");
  label_->setAlignment(Qt::AlignCenter);
  column->addWidget(label_);
  refresh();
}

ZiVivazKeyboardMovePad::~ZiVivazKeyboardMovePad() {
  disposing_ = true;
  deactivate();
}

QString ZiVivazKeyboardMovePad::labelText() const { return label_->text(); }

void ZiVivazKeyboardMovePad::refresh() {
  label_->setText(active_ ? "Esc" : "Capture");
  setToolTip(active_ ? QString::fromUtf8("Keyboard capture active \u2014 Esc to release")
                     : QString("Capture keyboard to control ZiVivaz"));
  setLineWidth(active_ ? 3 : 1);
  setStyleSheet(active_ ? "#keyboardMovePad { background: palette(mid); border: 3px solid palette(dark); }"
                        : "#keyboardMovePad { border: 1px solid palette(mid); }");
}

void ZiVivazKeyboardMovePad::setCaptureEnabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled_ && active_) deactivate();
}

void ZiVivazKeyboardMovePad::mousePressEvent(QMouseEvent* event) {
  QFrame::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && enabled_ && !active_) activate();
}

void ZiVivazKeyboardMovePad::activate() {
  handler_ = std::make_unique<Handler>(*this);
  QPointer<ZiVivazKeyboardMovePad> self(this);
  auto lock = pointerLock_.start(window(), [self] {
    if (self) self->deactivate();
  });
  if (!lock) {
    handler_.reset();
    return;
  }
  lockCancel_ = std::move(*lock);
  active_ = true;
  refresh();
}

void ZiVivazKeyboardMovePad::deactivate() {
  if (!active_ && pressed_.empty() && !lockCancel_) return;
  handler_.reset();
  if (auto cancel = std::exchange(lockCancel_, nullptr)) {
    cancel();
    (void)pointerLock_.showPointer();  // a failure leaves nothing to undo
  }
  releaseAllKeys();
  active_ = false;
  if (!disposing_) refresh();
  if (onReleased_) onReleased_();
}

void ZiVivazKeyboardMovePad::releaseAllKeys() {
  namesByScanCode_.clear();
  auto held = std::exchange(pressed_, {});
  for (const auto& name : held)
    if (onKeyInput_) onKeyInput_(name, false);
}

bool ZiVivazKeyboardMovePad::handleKeyEvent(QKeyEvent* event) {
  if (!active_) return false;
  if (event->isAutoRepeat()) return false;
  const bool down = event->type() == QEvent::KeyPress;
  if (!down && event->type() != QEvent::KeyRelease) return false;
  if (down && event->key() == Qt::Key_Escape) {
    deactivate();
    return true;
  }
  auto name = rendererKeyCodeFromLogicalKey(*event);
  // A key is released under the name it was pressed with, even when a
  // modifier changed in between what the layout makes of it.
  const quint32 scanCode = event->nativeScanCode();
  if (!down && scanCode != 0) {
    if (auto it = namesByScanCode_.find(scanCode); it != namesByScanCode_.end()) {
      name = it->second;
      namesByScanCode_.erase(it);
    }
  }
  if (!name) return true;  // swallowed
  if (down) {
    if (scanCode != 0) namesByScanCode_[scanCode] = *name;
    if (pressed_.insert(*name).second && onKeyInput_) onKeyInput_(*name, true);
  } else {
    if (pressed_.erase(*name) != 0 && onKeyInput_) onKeyInput_(*name, false);
  }
  return true;
}

void ZiVivazKeyboardMovePad::showHelp() {
  auto* dialog = new QDialog(window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName("keyboardCaptureHelpDialog");
  dialog->setWindowTitle("Keyboard capture");
  auto* column = new QVBoxLayout(dialog);
  auto* title = new QLabel("Keyboard capture", dialog);
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  column->addWidget(title);
  const QStringList lines{"Click Capture to send keyboard input to ZiVivaz",
                          "",
                          "While active:",
                          QString::fromUtf8("\u2022 Your mouse is locked to this app"),
                          QString::fromUtf8("\u2022 Key presses are forwarded to ZiVivaz (movement, hotkeys, etc.)"),
                          QString::fromUtf8("\u2022 Default movement keys: W/S forward/back, A/D strafe, Q/E up/down"),
                          QString::fromUtf8("\u2022 Press Esc to release capture and stop sending keys")};
  auto* text = new QLabel(lines.join('\n'), dialog);
  text->setObjectName("helpText");
  column->addWidget(text);
  auto* ok = new QPushButton("OK", dialog);
  connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  row->addWidget(ok);
  column->addLayout(row);
  dialog->open();
}

}  // namespace kx::app
