#pragma once
// Recording a global hotkey from key presses, and showing one as key caps.
//
// A recorded hotkey names its key by position (the USB HID usage on the
// keyboard page, 0x0007'0004 for the A key, as the hotkey store expects)
// and lists its modifiers by name ("control", "shift", "alt", "meta"). Keys
// are read through Qt's key codes with a US layout in mind: a shifted
// symbol counts as the key that carries it ("!" is the 1 key).
//
// Thread: the GUI thread only.

#include <QFrame>
#include <QStringList>

#include <optional>

#include "app_services/setting_types.hpp"
#include "app_ui/rebuild_slot.hpp"

class QHBoxLayout;
class QKeyEvent;

namespace kx::app {

/// The hotkey of a key press; none for a modifier alone or a key without a
/// place on the keyboard page.
std::optional<HotKey> hotKeyFromKeyPress(int qtKey, Qt::KeyboardModifiers modifiers);
/// The caps a hotkey shows: the modifiers, then the key ("Ctrl", "Shift",
/// "F5").
QStringList keyCaps(const HotKey& hotkey);

/// A row of key caps; "----" for no hotkey.
class KeyCapsView : public QFrame {
  Q_OBJECT
 public:
  explicit KeyCapsView(QWidget* parent = nullptr);
  void setHotKey(const std::optional<HotKey>& hotkey);
  /// The texts shown, cap by cap.
  QStringList texts() const;

 private:
  QHBoxLayout* row_;  // of the current content
  RebuildSlot* slot_;
};

/// Takes the focus and turns each completed key combination into a hotkey.
class HotkeyRecorder : public QFrame {
  Q_OBJECT
 public:
  explicit HotkeyRecorder(const std::optional<HotKey>& initial, QWidget* parent = nullptr);
  const std::optional<HotKey>& hotKey() const { return hotkey_; }

 signals:
  void recorded(const HotKey& hotkey);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::optional<HotKey> hotkey_;
  KeyCapsView* caps_;
};

}  // namespace kx::app
