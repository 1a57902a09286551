#pragma once
// The root navigator: one stack of pages in the main window, and AppRouter,
// which keeps it (the "navigator key") so that services and views can change
// pages and show messages without holding a page of their own.
//
// Pushing a page stacks it above the current one and completes with the
// value the page is closed with; going to a page replaces the whole stack,
// so there is no way back. Pages that leave the stack are deleted.
//
// A pushed page is left the way the page's own back control leaves it (a
// button named "backButton"), else by closing it: with that control, with
// Esc or Alt+Left (when no widget of the page takes the key itself) and
// with the mouse's back button.
//
// Thread: the GUI thread only.

#include <QPointer>
#include <QStackedWidget>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

#include "app_common/task.hpp"

namespace kx::app {

class Navigator : public QStackedWidget {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*()>;
  using Outcome = std::optional<QVariant>;

  explicit Navigator(QWidget* parent = nullptr);
  ~Navigator() override;

  /// The navigator that shows `page` (or one of its children), if any.
  static Navigator* of(QWidget* widget);

  Task<Outcome> push(QWidget* page, bool withAnimation = true);
  void go(QWidget* page, bool withAnimation = true);
  bool canPop() const { return stack_.size() > 1; }
  /// Closes the top page with `result`.
  void pop(Outcome result = std::nullopt);
  /// Closes `page` wherever it is in the stack.
  void remove(QWidget* page, Outcome result = std::nullopt);

  QWidget* currentPage() const;
  /// The page on the stack that is `widget` or holds it, if any.
  QWidget* pageOf(const QWidget* widget) const;
  /// `page` lies above the first page of the stack, so it can be closed
  /// back to the one beneath it.
  bool canGoBackFrom(const QWidget* page) const;
  /// Leaves the shown page the way its back control does (clicks it), or
  /// closes it; false when it is the first page of the stack.
  bool goBack();
  /// `page` is on the stack (shown or beneath another page).
  bool contains(const QWidget* page) const;
  int depth() const { return static_cast<int>(stack_.size()); }
  bool lastTransitionAnimated() const { return lastAnimated_; }

 signals:
  void stackChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    QPointer<QWidget> page;
    Completer<Outcome> done;
  };
  void show(QWidget* page, bool withAnimation);
  void keepKeysOnThePage();
  void release(Entry entry, Outcome result);

  std::vector<Entry> stack_;
  bool lastAnimated_ = false;
};

/// `page` is still on the stack of the navigator that shows it: a screen
/// that has been closed or replaced is not, even before it is deleted.
bool isMounted(const QWidget* page);

class AppRouter {
 public:
  /// The root navigator, or null while none exists.
  static QPointer<Navigator>& navigatorKey();
  /// The root navigator while a screen is shown, else null.
  static Navigator* context();
  /// Replaces the whole stack by the page `builder` makes.
  static void go(Navigator* context, const Navigator::Builder& builder, bool withAnimation = true);
  /// Pushes the page `builder` makes with the standard transition.
  static Task<Navigator::Outcome> push(Navigator* context, const Navigator::Builder& builder);
};

}  // namespace kx::app
