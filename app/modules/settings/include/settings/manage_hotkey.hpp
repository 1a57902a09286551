#pragma once
// ManageHotkey: the four actions that can have a system-wide hotkey, each
// on a card with its key caps ("----" without one); a tap opens
// ChooseHotkeyShortcutDialog to record, change or remove it. Assignments go
// through HotkeyService. While the screen is open no hotkey is registered
// with the desktop; closing it registers the stored ones again.
//
// Thread: the GUI thread only.

#include <QDialog>
#include <QFrame>

#include <functional>
#include <map>
#include <optional>

#include "app_common/task.hpp"
#include "app_ui/settings_list.hpp"
#include "app_views/screen_context.hpp"
#include "settings/hotkey_recorder.hpp"

class QLabel;

namespace kx::app {

/// The label of an action on this screen ("Back to ZI Vivaz").
QString hotKeyActionLabel(HotKeyAction action);

class ChooseHotkeyShortcutDialog : public QDialog {
  Q_OBJECT
 public:
  using ChangeHandler = std::function<void(std::optional<HotKey>)>;
  ChooseHotkeyShortcutDialog(const QString& label, std::optional<HotKey> current, ChangeHandler onChanged,
                             QWidget* parent = nullptr);

  /// Opens the dialog; completes when it has closed.
  static Task<void> present(QWidget* parent, const QString& label, std::optional<HotKey> current,
                            ChangeHandler onChanged);

  const std::optional<HotKey>& chosen() const { return chosen_; }
  HotkeyRecorder* recorder() const { return recorder_; }
  /// "----" is shown (no combination chosen).
  bool showsNone() const;

 private:
  std::optional<HotKey> chosen_;
  ChangeHandler onChanged_;
  QLabel* none_;
  HotkeyRecorder* recorder_;
};

class ManageHotkey : public ScaffoldPage {
  Q_OBJECT
 public:
  explicit ManageHotkey(ScreenContext& context, QWidget* parent = nullptr);
  ~ManageHotkey() override;

  /// The change handler of the dialog for `action`.
  void changeHotkey(HotKeyAction action, std::optional<HotKey> hotkey);
  /// Opens the dialog for `action` and waits until it closes.
  Task<void> chooseHotkey(HotKeyAction action);
  void rebuild();

  /// The caps shown on the action's card.
  QStringList capsOf(HotKeyAction action) const;
  QFrame* card(HotKeyAction action) const { return cards_.at(action); }

 private:
  ScreenContext& context_;
  std::map<HotKeyAction, QFrame*> cards_;
  std::map<HotKeyAction, KeyCapsView*> caps_;
};

}  // namespace kx::app
