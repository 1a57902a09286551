#pragma once
// "Play mode controls": the editor of the play-mode bindings
// (`WebxrBindingsEditorPage`) with its two sheets, one for a key list and
// one for a mouse-button list.

#include <QDialog>

#include <functional>

#include "webxr_browser/models/webxr_play_mode_bindings.hpp"

class QLabel;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace kx::webxr {

class WebxrBindingsEditorPage final : public QDialog {
  Q_OBJECT
 public:
  WebxrBindingsEditorPage(WebxrPlayModeBindings bindings, std::function<void(const WebxrPlayModeBindings&)> save,
                          QWidget* parent = nullptr);

  const WebxrPlayModeBindings& workingCopy() const { return _bindings; }
  void _resetDefaults();
  void _save();
  /// The text a tile or row shows for a list (tests).
  QString rowText(const QString& label) const;
  /// Opens the sheet of a row as a tap would.
  void tapRow(const QString& label);

 signals:
  void saved(const WebxrPlayModeBindings& bindings);

 private:
  void rebuild();
  void editKeys(const QString& title, QStringList WebxrPlayModeBindings::*list);
  void editButtons(const QString& title, std::vector<int> WebxrPlayModeBindings::*list);

  WebxrPlayModeBindings _bindings;
  std::function<void(const WebxrPlayModeBindings&)> save_;
  QVBoxLayout* content_ = nullptr;
  std::map<QString, QLabel*> values_;
  std::map<QString, std::function<void()>> taps_;
};

/// The key-list sheet: press keys to add (at most `maxKeys`), tap a chip to
/// remove.
class WebxrKeyListEditorSheet final : public QDialog {
  Q_OBJECT
 public:
  WebxrKeyListEditorSheet(const QString& title, QStringList keys, int maxKeys = 3, QWidget* parent = nullptr);
  const QStringList& keys() const { return _keys; }
  QString keyErrorText() const { return keyErrorText_; }
  /// The key-capture area (takes the focus after the first frame).
  QWidget* captureArea() const { return capture_; }
  void removeKey(const QString& code);
  /// Handles one key-down; true when consumed (always).
  bool _onKey(const QKeyEvent& event);

 private:
  void rebuild();

  QStringList _keys;
  int maxKeys_;
  QString keyErrorText_;
  QLabel* error_ = nullptr;
  QHBoxLayout* chips_ = nullptr;
  QWidget* capture_ = nullptr;
};

/// The mouse-button sheet: tap to assign up to `maxButtons` buttons.
class WebxrMouseButtonListEditorSheet final : public QDialog {
  Q_OBJECT
 public:
  WebxrMouseButtonListEditorSheet(const QString& title, std::vector<int> buttons, int maxButtons = 2,
                                  QWidget* parent = nullptr);
  const std::vector<int>& buttons() const { return _buttons; }
  void _toggleButton(int button);
  QPushButton* chip(int button) const;

 private:
  void refresh();

  std::vector<int> _buttons;
  int maxButtons_;
  QPushButton* chips_[3] = {};
};

}  // namespace kx::webxr
