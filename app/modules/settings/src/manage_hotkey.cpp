#include "settings/manage_hotkey.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app_common/logger.hpp"
#include "app_ui/app_container.hpp"

namespace kx::app {

QString hotKeyActionLabel(HotKeyAction action) {
  switch (action) {
    case HotKeyAction::backToZiVivaz: return "Back to ZI Vivaz";
    case HotKeyAction::bringAppToCurrentDisplay: return "Bring App To Current Display";
    case HotKeyAction::recenter: return "Recenter";
    case HotKeyAction::togglePause3Dof: return "Turn on/off 3DOF tracking";
  }
  return {};
}

// --- ChooseHotkeyShortcutDialog ------------------------------------------------------------------

ChooseHotkeyShortcutDialog::ChooseHotkeyShortcutDialog(const QString& label, std::optional<HotKey> current,
                                                       ChangeHandler onChanged, QWidget* parent)
    : QDialog(parent), chosen_(std::move(current)), onChanged_(std::move(onChanged)) {
  setObjectName("chooseHotkeyDialog");
  setWindowTitle(label);
  setModal(true);
  auto* column = new QVBoxLayout(this);
  auto* title = new QLabel(label, this);
  title->setObjectName("title");
  QFont f = title->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  title->setFont(f);
  column->addWidget(title);
  column->addWidget(new QLabel("Press keys to assign hotkey", this));
  none_ = new QLabel("----", this);
  none_->setObjectName("none");
  none_->setVisible(!chosen_);
  column->addWidget(none_);
  recorder_ = new HotkeyRecorder(chosen_, this);
  connect(recorder_, &HotkeyRecorder::recorded, this, [this](const HotKey& hotkey) {
    chosen_ = hotkey;
    none_->setVisible(false);
  });
  column->addWidget(recorder_);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* ok = new QPushButton("Ok", this);
  connect(ok, &QPushButton::clicked, this, [this] {
    auto chosen = chosen_;
    auto handler = onChanged_;
    accept();
    if (chosen && handler) handler(chosen);
  });
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setProperty("outlined", true);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* remove = new QPushButton("Remove", this);
  remove->setProperty("outlined", true);
  connect(remove, &QPushButton::clicked, this, [this] {
    auto handler = onChanged_;
    accept();
    if (handler) handler(std::nullopt);
  });
  for (auto* b : {ok, cancel, remove}) {
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);  // every key goes to the recorder
    buttons->addWidget(b);
  }
  column->addLayout(buttons);
  recorder_->setFocus();
}

bool ChooseHotkeyShortcutDialog::showsNone() const { return !none_->isHidden(); }

Task<void> ChooseHotkeyShortcutDialog::present(QWidget* parent, const QString& label, std::optional<HotKey> current,
                                               ChangeHandler onChanged) {
  auto* dialog = new ChooseHotkeyShortcutDialog(label, std::move(current), std::move(onChanged),
                                                parent ? parent->window() : nullptr);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  Completer<void> closed;
  connect(dialog, &QDialog::finished, dialog, [closed](int) mutable { closed.complete(); });
  dialog->open();
  dialog->recorder()->setFocus();
  return closed.task();
}

// --- ManageHotkey ----------------------------------------------------------------------------------

namespace {

constexpr HotKeyAction kActions[] = {HotKeyAction::backToZiVivaz, HotKeyAction::bringAppToCurrentDisplay,
                                     HotKeyAction::recenter, HotKeyAction::togglePause3Dof};
}  // namespace

ManageHotkey::ManageHotkey(ScreenContext& context, QWidget* parent)
    : ScaffoldPage("Manage Hotkeys", new SettingsList(), parent), context_(context) {
  setObjectName("ManageHotkey");
  (void)context_.services.hotkeys.unregisterHotkeys();
  auto* list = static_cast<SettingsList*>(body());
  for (auto action : kActions) {
    auto* card = new TapFrame([this, action] { (void)chooseHotkey(action); }, list);
    card->setProperty("card", true);
    card->setObjectName("hotkeyCard");
    auto* row = new QHBoxLayout(card);
    row->addWidget(new QLabel(hotKeyActionLabel(action), card), 1);
    auto* caps = new KeyCapsView(card);
    row->addWidget(caps);
    list->addWidget(card);
    cards_[action] = card;
    caps_[action] = caps;
  }
  rebuild();
}

ManageHotkey::~ManageHotkey() {
  (void)context_.services.hotkeys.registerHotkeys();
}

void ManageHotkey::rebuild() {
  for (auto action : kActions) caps_.at(action)->setHotKey(context_.services.hotkeys.getHotkey(action));
}

QStringList ManageHotkey::capsOf(HotKeyAction action) const { return caps_.at(action)->texts(); }

void ManageHotkey::changeHotkey(HotKeyAction action, std::optional<HotKey> hotkey) {
  auto current = context_.services.hotkeys.getHotkey(action);
  // The action's own combination again changes nothing and is no conflict.
  if (hotkey && current && hotkey->sameCombination(*current)) {
    rebuild();
    return;
  }
  auto set = context_.services.hotkeys.setHotKey(action, hotkey);
  if (!set) {
    (void)context_.ui().presentError("Exception: " + set.error().text());
    return;
  }
  rebuild();
}

Task<void> ManageHotkey::chooseHotkey(HotKeyAction action) {
  QPointer<ManageHotkey> self(this);
  ChooseHotkeyShortcutDialog::ChangeHandler onChanged = [self, action](std::optional<HotKey> hotkey) {
    if (self) self->changeHotkey(action, std::move(hotkey));
  };
  auto closed = ChooseHotkeyShortcutDialog::present(this, hotKeyActionLabel(action),
                                                    context_.services.hotkeys.getHotkey(action), onChanged);
  co_await closed;
}

}  // namespace kx::app
