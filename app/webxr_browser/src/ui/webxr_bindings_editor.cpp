#include "webxr_browser/ui/webxr_bindings_editor.hpp"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kx::webxr {
namespace {

using KeyList = QStringList WebxrPlayModeBindings::*;
using ButtonList = std::vector<int> WebxrPlayModeBindings::*;

class TapFrame final : public QFrame {
 public:
  TapFrame(std::function<void()> onTap, QWidget* parent) : QFrame(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// The focusable area that takes the keys of the key sheet.
class KeyCapture final : public QFrame {
 public:
  KeyCapture(WebxrKeyListEditorSheet* sheet, QWidget* parent) : QFrame(parent), sheet_(sheet) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(40);
    setStyleSheet(QStringLiteral("QFrame { border: 1px dashed #aaa; border-radius: 6px; } QFrame:focus { border-color: "
                                 "#7b5cc4; }"));
    auto* l = new QHBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Press a key"), this), 0, Qt::AlignCenter);
  }

 protected:
  bool event(QEvent* e) override {
    // Tab, Enter and the arrows are keys to capture here, not focus moves.
    if (e->type() == QEvent::ShortcutOverride) {
      e->accept();
      return true;
    }
    if (e->type() == QEvent::KeyPress) {
      sheet_->_onKey(*static_cast<QKeyEvent*>(e));
      return true;
    }
    return QFrame::event(e);
  }

 private:
  WebxrKeyListEditorSheet* sheet_;
};

QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 14px; margin-top: 12px;"));
  return l;
}

}  // namespace

// --- editor page -----------------------------------------------------------------------------

WebxrBindingsEditorPage::WebxrBindingsEditorPage(WebxrPlayModeBindings bindings,
                                                 std::function<void(const WebxrPlayModeBindings&)> save,
                                                 QWidget* parent)
    : QDialog(parent), _bindings(std::move(bindings)), save_(std::move(save)) {
  setWindowTitle(QStringLiteral("Play mode controls"));
  setModal(true);
  resize(520, 640);
  auto* outer = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Play mode controls"), this);
  title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
  bar->addWidget(title, 1);
  auto* reset = new QPushButton(QStringLiteral("Reset"), this);
  auto* saveButton = new QPushButton(QStringLiteral("Save"), this);
  bar->addWidget(reset);
  bar->addWidget(saveButton);
  outer->addLayout(bar);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget(scroll);
  content_ = new QVBoxLayout(content);
  scroll->setWidget(content);
  outer->addWidget(scroll, 1);
  connect(reset, &QPushButton::clicked, this, &WebxrBindingsEditorPage::_resetDefaults);
  connect(saveButton, &QPushButton::clicked, this, &WebxrBindingsEditorPage::_save);

  auto* parentWidget = content;
  content_->addWidget(sectionTitle(QStringLiteral("Mouse movement"), parentWidget));
  auto* card = new QLabel(parentWidget);
  card->setWordWrap(true);
  card->setStyleSheet(QStringLiteral("background: #f4f0fb; border-radius: 8px; padding: 8px;"));
  const QStringList lines{
      "Move — Slide controller left/right and forward/back (X/Z)",
      "Move Y — Slide controller up/down (vertical position)",
      "Scroll — Move controller forward / back along aim (Z)",
      "Alt + move — Rotate the right controller (uses “Rotate controller” keys)",
      "Ctrl + move — Rotate view (uses “Rotate view” modifier keys)",
      "Shift + movement keys — Thumbstick (uses “Thumbstick” modifier keys)",
      "Q / C — Controller up / down (see Movement & controller position)"};
  QStringList bullets;
  for (const auto& l : lines) bullets << QStringLiteral("• ") + l;
  card->setText(bullets.join('\n'));
  content_->addWidget(card);

  auto keyTile = [&](const QString& label, KeyList list) {
    auto* tile = new TapFrame([this, label] { taps_[label](); }, parentWidget);
    auto* col = new QVBoxLayout(tile);
    col->addWidget(new QLabel(label, tile));
    auto* value = new QLabel(tile);
    value->setStyleSheet(QStringLiteral("color: #666;"));
    col->addWidget(value);
    values_[label] = value;
    taps_[label] = [this, label, list] { editKeys(label, list); };
    content_->addWidget(tile);
  };
  content_->addWidget(sectionTitle(QStringLiteral("Movement & controller position"), parentWidget));
  auto* movement = new QLabel(
      QStringLiteral("WASD moves the player rig and the scene origin; the same keys drive the thumbstick when Shift "
                     "is held. Q and C move the right controller up and down. Mouse movement (see above) also "
                     "positions the controller."),
      parentWidget);
  movement->setWordWrap(true);
  content_->addWidget(movement);
  keyTile(QStringLiteral("Forward (W)"), &WebxrPlayModeBindings::forwardKeys);
  keyTile(QStringLiteral("Backward (S)"), &WebxrPlayModeBindings::backwardKeys);
  keyTile(QStringLiteral("Left (A)"), &WebxrPlayModeBindings::leftKeys);
  keyTile(QStringLiteral("Right (D)"), &WebxrPlayModeBindings::rightKeys);
  keyTile(QStringLiteral("Up (Q)"), &WebxrPlayModeBindings::controllerUpKeys);
  keyTile(QStringLiteral("Down (C)"), &WebxrPlayModeBindings::controllerDownKeys);
  content_->addWidget(sectionTitle(QStringLiteral("Modifiers"), parentWidget));
  keyTile(QStringLiteral("Thumbstick (hold)"), &WebxrPlayModeBindings::thumbstickModifierKeys);
  keyTile(QStringLiteral("Rotate view / IMU (hold)"), &WebxrPlayModeBindings::cameraModifierKeys);
  keyTile(QStringLiteral("Rotate controller (hold)"), &WebxrPlayModeBindings::controllerRotationModifierKeys);

  content_->addWidget(sectionTitle(QStringLiteral("Controller buttons"), parentWidget));
  content_->addWidget(new QLabel(QStringLiteral("Each action can use keyboard keys, mouse buttons, or both."),
                                 parentWidget));
  struct Action {
    QString name;
    KeyList keys;  // null: not editable
    ButtonList buttons;
  };
  const Action actions[] = {
      {"Trigger", &WebxrPlayModeBindings::triggerKeys, &WebxrPlayModeBindings::triggerMouseButtons},
      {"Squeeze / grip", nullptr, &WebxrPlayModeBindings::squeezeMouseButtons},
      {"A button (default X)", &WebxrPlayModeBindings::aButtonKeys, &WebxrPlayModeBindings::aButtonMouseButtons},
      {"B button (default Z)", &WebxrPlayModeBindings::bButtonKeys, &WebxrPlayModeBindings::bButtonMouseButtons},
      {"Thumbstick press", &WebxrPlayModeBindings::thumbstickPressKeys,
       &WebxrPlayModeBindings::thumbstickPressMouseButtons},
      {"Thumbrest", &WebxrPlayModeBindings::thumbrestKeys, &WebxrPlayModeBindings::thumbrestMouseButtons},
  };
  for (const auto& a : actions) {
    auto* group = new QFrame(parentWidget);
    group->setStyleSheet(QStringLiteral("QFrame { background: #faf8fe; border-radius: 8px; }"));
    auto* col = new QVBoxLayout(group);
    col->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(a.name), group));
    auto row = [&](const QString& kind, std::function<void()> open) {
      const QString label = a.name + QStringLiteral(" — ") + kind;
      auto* r = new TapFrame([this, label] { taps_[label](); }, group);
      auto* h = new QHBoxLayout(r);
      h->addWidget(new QLabel(kind == "keyboard" ? QStringLiteral("Keyboard") : QStringLiteral("Mouse"), r));
      auto* value = new QLabel(r);
      value->setStyleSheet(QStringLiteral("color: #666;"));
      h->addWidget(value, 1, Qt::AlignRight);
      values_[label] = value;
      taps_[label] = std::move(open);
      col->addWidget(r);
    };
    if (a.keys) {
      const QString title = a.name + QStringLiteral(" — keyboard");
      row(QStringLiteral("keyboard"), [this, title, list = a.keys] { editKeys(title, list); });
    }
    const QString title = a.name + QStringLiteral(" — mouse");
    row(QStringLiteral("mouse"), [this, title, list = a.buttons] { editButtons(title, list); });
    content_->addWidget(group);
  }
  content_->addStretch(1);
  rebuild();
}

void WebxrBindingsEditorPage::rebuild() {
  const std::pair<const char*, KeyList> keyRows[] = {
      {"Forward (W)", &WebxrPlayModeBindings::forwardKeys},
      {"Backward (S)", &WebxrPlayModeBindings::backwardKeys},
      {"Left (A)", &WebxrPlayModeBindings::leftKeys},
      {"Right (D)", &WebxrPlayModeBindings::rightKeys},
      {"Up (Q)", &WebxrPlayModeBindings::controllerUpKeys},
      {"Down (C)", &WebxrPlayModeBindings::controllerDownKeys},
      {"Thumbstick (hold)", &WebxrPlayModeBindings::thumbstickModifierKeys},
      {"Rotate view / IMU (hold)", &WebxrPlayModeBindings::cameraModifierKeys},
      {"Rotate controller (hold)", &WebxrPlayModeBindings::controllerRotationModifierKeys},
      {"Trigger — keyboard", &WebxrPlayModeBindings::triggerKeys},
      {"A button (default X) — keyboard", &WebxrPlayModeBindings::aButtonKeys},
      {"B button (default Z) — keyboard", &WebxrPlayModeBindings::bButtonKeys},
      {"Thumbstick press — keyboard", &WebxrPlayModeBindings::thumbstickPressKeys},
      {"Thumbrest — keyboard", &WebxrPlayModeBindings::thumbrestKeys},
  };
  const std::pair<const char*, ButtonList> buttonRows[] = {
      {"Trigger — mouse", &WebxrPlayModeBindings::triggerMouseButtons},
      {"Squeeze / grip — mouse", &WebxrPlayModeBindings::squeezeMouseButtons},
      {"A button (default X) — mouse", &WebxrPlayModeBindings::aButtonMouseButtons},
      {"B button (default Z) — mouse", &WebxrPlayModeBindings::bButtonMouseButtons},
      {"Thumbstick press — mouse", &WebxrPlayModeBindings::thumbstickPressMouseButtons},
      {"Thumbrest — mouse", &WebxrPlayModeBindings::thumbrestMouseButtons},
  };
  for (const auto& [label, list] : keyRows)
    if (auto it = values_.find(QString::fromUtf8(label)); it != values_.end())
      it->second->setText(WebxrDomKey::listLabel(_bindings.*list));
  for (const auto& [label, list] : buttonRows)
    if (auto it = values_.find(QString::fromUtf8(label)); it != values_.end())
      it->second->setText(WebxrMouseButton::listLabel(_bindings.*list));
}

QString WebxrBindingsEditorPage::rowText(const QString& label) const {
  auto it = values_.find(label);
  return it == values_.end() ? QString() : it->second->text();
}

void WebxrBindingsEditorPage::tapRow(const QString& label) {
  if (auto it = taps_.find(label); it != taps_.end()) it->second();
}

void WebxrBindingsEditorPage::editKeys(const QString& title, KeyList list) {
  auto* sheet = new WebxrKeyListEditorSheet(title, _bindings.*list, 3, this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  connect(sheet, &QDialog::accepted, this, [this, sheet, list] {
    _bindings.*list = sheet->keys();
    rebuild();
  });
  sheet->open();
}

void WebxrBindingsEditorPage::editButtons(const QString& title, ButtonList list) {
  auto* sheet = new WebxrMouseButtonListEditorSheet(title, _bindings.*list, 2, this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  connect(sheet, &QDialog::accepted, this, [this, sheet, list] {
    _bindings.*list = sheet->buttons();
    rebuild();
  });
  sheet->open();
}

void WebxrBindingsEditorPage::_resetDefaults() {
  _bindings = WebxrPlayModeBindings::defaults();
  rebuild();
}

void WebxrBindingsEditorPage::_save() {
  if (save_) save_(_bindings);
  emit saved(_bindings);
  accept();
}

// --- key sheet ------------------------------------------------------------------------------------

WebxrKeyListEditorSheet::WebxrKeyListEditorSheet(const QString& title, QStringList keys, int maxKeys, QWidget* parent)
    : QDialog(parent), _keys(std::move(keys)), maxKeys_(maxKeys) {
  setWindowTitle(title);
  setModal(true);
  auto* col = new QVBoxLayout(this);
  auto* t = new QLabel(title, this);
  t->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
  col->addWidget(t);
  col->addWidget(new QLabel(QStringLiteral("Press a key to add. Tap a chip to remove."), this));
  error_ = new QLabel(this);
  error_->setStyleSheet(QStringLiteral("color: #c62828;"));
  error_->hide();
  col->addWidget(error_);
  chips_ = new QHBoxLayout;
  col->addLayout(chips_);
  capture_ = new KeyCapture(this, this);
  col->addWidget(capture_);
  auto* done = new QPushButton(QStringLiteral("Done"), this);
  done->setAutoDefault(false);
  done->setFocusPolicy(Qt::NoFocus);
  col->addWidget(done, 0, Qt::AlignRight);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  rebuild();
  QTimer::singleShot(0, capture_, [c = capture_] { c->setFocus(Qt::OtherFocusReason); });
}

void WebxrKeyListEditorSheet::rebuild() {
  while (auto* item = chips_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  for (const auto& code : _keys) {
    auto* chip = new QPushButton(WebxrDomKey::label(code) + QStringLiteral("  ✕"), this);
    chip->setObjectName(QStringLiteral("chip-") + code);
    chip->setFocusPolicy(Qt::NoFocus);
    chip->setAutoDefault(false);
    connect(chip, &QPushButton::clicked, this, [this, code] { removeKey(code); });
    chips_->addWidget(chip);
  }
  if (_keys.size() < maxKeys_) {
    auto* add = new QPushButton(QStringLiteral("+ Add key"), this);
    add->setFocusPolicy(Qt::NoFocus);
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, [this] { capture_->setFocus(Qt::OtherFocusReason); });
    chips_->addWidget(add);
  }
  chips_->addStretch(1);
  error_->setText(keyErrorText_);
  error_->setVisible(!keyErrorText_.isEmpty());
}

void WebxrKeyListEditorSheet::removeKey(const QString& code) {
  _keys.removeAll(code);
  rebuild();
}

bool WebxrKeyListEditorSheet::_onKey(const QKeyEvent& event) {
  if (event.key() == Qt::Key_Escape) return true;
  const auto code = WebxrDomKey::fromLogicalKey(event);
  if (!code)
    keyErrorText_ = QStringLiteral("Unsupported key");
  else if (_keys.contains(*code))
    keyErrorText_ = QStringLiteral("Already assigned");
  else if (_keys.size() >= maxKeys_)
    keyErrorText_ = QStringLiteral("Max ") + QString::number(maxKeys_) + QStringLiteral(" keys");
  else {
    _keys.push_back(*code);
    keyErrorText_.clear();
  }
  rebuild();
  return true;
}

// --- mouse sheet ------------------------------------------------------------------------------------

WebxrMouseButtonListEditorSheet::WebxrMouseButtonListEditorSheet(const QString& title, std::vector<int> buttons,
                                                                 int maxButtons, QWidget* parent)
    : QDialog(parent), _buttons(std::move(buttons)), maxButtons_(maxButtons) {
  setWindowTitle(title);
  setModal(true);
  auto* col = new QVBoxLayout(this);
  auto* t = new QLabel(title, this);
  t->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
  col->addWidget(t);
  col->addWidget(new QLabel(
      QStringLiteral("Tap to assign up to ") + QString::number(maxButtons_) + QStringLiteral(" button(s)."), this));
  auto* row = new QHBoxLayout;
  for (int b = 0; b < 3; ++b) {
    chips_[b] = new QPushButton(WebxrMouseButton::label(b), this);
    chips_[b]->setCheckable(true);
    chips_[b]->setAutoDefault(false);
    connect(chips_[b], &QPushButton::clicked, this, [this, b] { _toggleButton(b); });
    row->addWidget(chips_[b]);
  }
  col->addLayout(row);
  auto* done = new QPushButton(QStringLiteral("Done"), this);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);
  col->addWidget(done, 0, Qt::AlignRight);
  refresh();
}

QPushButton* WebxrMouseButtonListEditorSheet::chip(int button) const {
  return button >= 0 && button < 3 ? chips_[button] : nullptr;
}

void WebxrMouseButtonListEditorSheet::_toggleButton(int button) {
  auto it = std::find(_buttons.begin(), _buttons.end(), button);
  if (it != _buttons.end())
    _buttons.erase(it);
  else if (static_cast<int>(_buttons.size()) < maxButtons_)
    _buttons.push_back(button);
  refresh();
}

void WebxrMouseButtonListEditorSheet::refresh() {
  for (int b = 0; b < 3; ++b) {
    QSignalBlocker block(chips_[b]);
    chips_[b]->setChecked(std::find(_buttons.begin(), _buttons.end(), b) != _buttons.end());
  }
}

}  // namespace kx::webxr
