#include "settings/hotkey_recorder.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QUuid>

#include <array>

namespace kx::app {

namespace {

constexpr qint64 kKeyboardPage = 0x0007'0000;

/// A key with its place on the keyboard page.
struct KeyUsage {
  int qtKey;
  int usage;
};

/// Keys by position; the letters and digits are filled in below.
constexpr std::array kKeys{
    KeyUsage{Qt::Key_Return, 0x28},     KeyUsage{Qt::Key_Enter, 0x28},        KeyUsage{Qt::Key_Escape, 0x29},
    KeyUsage{Qt::Key_Backspace, 0x2A},  KeyUsage{Qt::Key_Tab, 0x2B},          KeyUsage{Qt::Key_Backtab, 0x2B},
    KeyUsage{Qt::Key_Space, 0x2C},      KeyUsage{Qt::Key_Minus, 0x2D},        KeyUsage{Qt::Key_Underscore, 0x2D},
    KeyUsage{Qt::Key_Equal, 0x2E},      KeyUsage{Qt::Key_Plus, 0x2E},         KeyUsage{Qt::Key_BracketLeft, 0x2F},
    KeyUsage{Qt::Key_BraceLeft, 0x2F},  KeyUsage{Qt::Key_BracketRight, 0x30}, KeyUsage{Qt::Key_BraceRight, 0x30},
    KeyUsage{Qt::Key_Backslash, 0x31},  KeyUsage{Qt::Key_Bar, 0x31},          KeyUsage{Qt::Key_Semicolon, 0x33},
    KeyUsage{Qt::Key_Colon, 0x33},      KeyUsage{Qt::Key_Apostrophe, 0x34},   KeyUsage{Qt::Key_QuoteDbl, 0x34},
    KeyUsage{Qt::Key_QuoteLeft, 0x35},  KeyUsage{Qt::Key_AsciiTilde, 0x35},   KeyUsage{Qt::Key_Comma, 0x36},
    KeyUsage{Qt::Key_Less, 0x36},       KeyUsage{Qt::Key_Period, 0x37},       KeyUsage{Qt::Key_Greater, 0x37},
    KeyUsage{Qt::Key_Slash, 0x38},      KeyUsage{Qt::Key_Question, 0x38},     KeyUsage{Qt::Key_Print, 0x46},
    KeyUsage{Qt::Key_ScrollLock, 0x47}, KeyUsage{Qt::Key_Pause, 0x48},        KeyUsage{Qt::Key_Insert, 0x49},
    KeyUsage{Qt::Key_Home, 0x4A},       KeyUsage{Qt::Key_PageUp, 0x4B},       KeyUsage{Qt::Key_Delete, 0x4C},
    KeyUsage{Qt::Key_End, 0x4D},        KeyUsage{Qt::Key_PageDown, 0x4E},     KeyUsage{Qt::Key_Right, 0x4F},
    KeyUsage{Qt::Key_Left, 0x50},       KeyUsage{Qt::Key_Down, 0x51},         KeyUsage{Qt::Key_Up, 0x52},
    KeyUsage{Qt::Key_Menu, 0x65},       KeyUsage{Qt::Key_Exclam, 0x1E},       KeyUsage{Qt::Key_At, 0x1F},
    KeyUsage{Qt::Key_NumberSign, 0x20}, KeyUsage{Qt::Key_Dollar, 0x21},       KeyUsage{Qt::Key_Percent, 0x22},
    KeyUsage{Qt::Key_AsciiCircum, 0x23}, KeyUsage{Qt::Key_Ampersand, 0x24},  KeyUsage{Qt::Key_Asterisk, 0x25},
    KeyUsage{Qt::Key_ParenLeft, 0x26},  KeyUsage{Qt::Key_ParenRight, 0x27},
};

std::optional<int> usageOf(int qtKey) {
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 0x04 + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_1 && qtKey <= Qt::Key_9) return 0x1E + (qtKey - Qt::Key_1);
  if (qtKey == Qt::Key_0) return 0x27;
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return 0x3A + (qtKey - Qt::Key_F1);
  if (qtKey >= Qt::Key_F13 && qtKey <= Qt::Key_F24) return 0x68 + (qtKey - Qt::Key_F13);
  for (const auto& k : kKeys)
    if (k.qtKey == qtKey) return k.usage;
  return std::nullopt;
}

/// The unshifted key at a usage, for its cap.
std::optional<int> qtKeyOf(int usage) {
  if (usage >= 0x04 && usage <= 0x1D) return Qt::Key_A + (usage - 0x04);
  if (usage >= 0x1E && usage <= 0x26) return Qt::Key_1 + (usage - 0x1E);
  if (usage == 0x27) return Qt::Key_0;
  if (usage >= 0x3A && usage <= 0x45) return Qt::Key_F1 + (usage - 0x3A);
  if (usage >= 0x68 && usage <= 0x73) return Qt::Key_F13 + (usage - 0x68);
  for (const auto& k : kKeys)
    if (k.usage == usage) return k.qtKey;  // the first entry is the unshifted key
  return std::nullopt;
}

QString capOfModifier(const QString& name) {
  if (name == "control") return "Ctrl";
  if (name == "shift") return "Shift";
  if (name == "alt") return "Alt";
  if (name == "meta") return "Meta";
  if (name == "capsLock") return "Caps Lock";
  if (name == "fn") return "Fn";
  return name;
}

}  // namespace

std::optional<HotKey> hotKeyFromKeyPress(int qtKey, Qt::KeyboardModifiers modifiers) {
  switch (qtKey) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_unknown:
      return std::nullopt;
    default:
      break;
  }
  auto usage = usageOf(qtKey);
  if (!usage) return std::nullopt;
  HotKey h;
  h.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
  h.usageCode = kKeyboardPage | *usage;
  QStringList mods;
  if (modifiers & Qt::ControlModifier) mods << "control";
  if (modifiers & Qt::ShiftModifier) mods << "shift";
  if (modifiers & Qt::AltModifier) mods << "alt";
  if (modifiers & Qt::MetaModifier) mods << "meta";
  if (!mods.isEmpty()) h.modifiers = mods;
  h.scope = "system";
  return h;
}

QStringList keyCaps(const HotKey& hotkey) {
  QStringList caps;
  for (const auto& m : hotkey.modifiers.value_or(QStringList{})) caps << capOfModifier(m);
  QString key;
  if (hotkey.usageCode) {
    auto qt = qtKeyOf(static_cast<int>(*hotkey.usageCode & 0xFFFF));
    key = qt ? QKeySequence(*qt).toString(QKeySequence::NativeText)
             : "Key 0x" + QString::number(*hotkey.usageCode, 16).toUpper();
  } else if (hotkey.keyId) {
    qint64 id = *hotkey.keyId;
    key = id > 0x20 && id < 0x7F ? QString(QChar(static_cast<char16_t>(id))).toUpper()
                                 : "Key 0x" + QString::number(id, 16).toUpper();
  }
  caps << key;
  return caps;
}

// --- KeyCapsView ------------------------------------------------------------------------------

KeyCapsView::KeyCapsView(QWidget* parent) : QFrame(parent) {
  setObjectName("keyCaps");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  slot_ = new RebuildSlot(this);
  layout->addWidget(slot_);
  setHotKey(std::nullopt);
}

void KeyCapsView::setHotKey(const std::optional<HotKey>& hotkey) {
  auto* content = new QWidget();
  row_ = new QHBoxLayout(content);
  row_->setContentsMargins(0, 0, 0, 0);
  const QStringList caps = hotkey ? keyCaps(*hotkey) : QStringList{"----"};
  for (const auto& cap : caps) {
    auto* label = new QLabel(cap, content);
    label->setObjectName(hotkey ? "cap" : "none");
    if (hotkey)
      label->setStyleSheet("QLabel#cap { border: 1px solid #7C3AED; border-radius: 4px; padding: 2px 6px; }");
    row_->addWidget(label);
  }
  slot_->set(content);
}

QStringList KeyCapsView::texts() const {
  QStringList out;
  for (int i = 0; i < row_->count(); ++i)
    if (auto* l = qobject_cast<QLabel*>(row_->itemAt(i)->widget())) out << l->text();
  return out;
}

// --- HotkeyRecorder -------------------------------------------------------------------------------

HotkeyRecorder::HotkeyRecorder(const std::optional<HotKey>& initial, QWidget* parent)
    : QFrame(parent), hotkey_(initial) {
  setObjectName("hotkeyRecorder");
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(this);
  caps_ = new KeyCapsView(this);
  caps_->setVisible(hotkey_.has_value());
  if (hotkey_) caps_->setHotKey(hotkey_);
  row->addWidget(caps_);
  row->addStretch(1);
}

bool HotkeyRecorder::event(QEvent* event) {
  // Tab and Backtab are keys to record here, not focus moves.
  if (event->type() == QEvent::KeyPress) {
    keyPressEvent(static_cast<QKeyEvent*>(event));
    return true;
  }
  return QFrame::event(event);
}

void HotkeyRecorder::keyPressEvent(QKeyEvent* event) {
  auto recordedKey = hotKeyFromKeyPress(event->key(), event->modifiers());
  if (!recordedKey) return;
  hotkey_ = *recordedKey;
  caps_->setHotKey(hotkey_);
  caps_->setVisible(true);
  emit recorded(*hotkey_);
}

void HotkeyRecorder::mousePressEvent(QMouseEvent* event) {
  QFrame::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
}

}  // namespace kx::app
