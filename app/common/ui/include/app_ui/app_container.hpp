#pragma once
// The page frame of every screen: the app bar on top, the page content with
// side margins below it, and a bottom bar with "KelmoXR v" and the
// application's version and an optional trailing control. The whole page
// scrolls; a flag pins the bottom bar to the window's bottom edge.
//
// App bar: the page's own leading control, else a back button when the
// navigator can go back; the page's own title row, else the product icon
// and "KelmoXR"; the page's own trailing control; below them the page's own
// subtitle, else "Redefine Your Workspace".

#include <QFrame>
#include <QLabel>

#include <functional>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

namespace kx::app {

class AppContainer : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QWidget* leading = nullptr;
    QWidget* title = nullptr;
    QWidget* trailing = nullptr;
    QWidget* subtitle = nullptr;
    QWidget* bottomTrailing = nullptr;
    bool pinBottomBar = false;
  };

  AppContainer(QWidget* content, const QString& version, Options options, QWidget* parent = nullptr);
  AppContainer(QWidget* content, const QString& version, QWidget* parent = nullptr)
      : AppContainer(content, version, Options{}, parent) {}

  /// The back button, when the app bar shows one.
  QToolButton* backButton() const { return back_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void updateLeading();

  Options options_;
  QWidget* leadingSlot_;
  QPointer<QToolButton> back_;
};

/// A frame that runs `onTap` when a left click is let go inside it.
class TapFrame : public QFrame {
 public:
  explicit TapFrame(std::function<void()> onTap, QWidget* parent = nullptr);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onTap_;
};

/// A label in bold at `pointSize` points.
QLabel* boldLabel(const QString& text, QWidget* parent = nullptr, double pointSize = 12);

}  // namespace kx::app
