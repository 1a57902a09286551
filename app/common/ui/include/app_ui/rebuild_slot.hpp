#pragma once
// Widgets the screens rebuild from their state: a slot that swaps its one
// content widget, and the busy indicator they show while loading.
//
// Thread: the GUI thread only.

#include <QProgressBar>
#include <QWidget>

namespace kx::app {

/// Holds one content widget and replaces it whenever the view's state
/// changes.
class RebuildSlot : public QWidget {
  Q_OBJECT
 public:
  explicit RebuildSlot(QWidget* parent = nullptr);
  /// Shows `content` in place of the previous one, which is hidden now and
  /// deleted from the event loop (it may be running the handler that asked
  /// for this).
  void set(QWidget* content);
  QWidget* content() const { return content_; }

 private:
  QWidget* content_ = nullptr;
};

/// An outlined busy indicator, `width` pixels wide.
QProgressBar* makeSpinner(QWidget* parent, int width = 48);

}  // namespace kx::app
