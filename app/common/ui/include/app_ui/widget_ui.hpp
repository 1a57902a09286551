#pragma once
// The messages and dialogs of `UI` on widgets: message bars (error, success,
// warning) queued at the bottom of the main window, the error dialog, the
// general dialog kDialog, the informational dialog that the user can
// silence, the modal progress indicator, the bottom sheet, and tooltips that
// are shown once. Everything is shown through the root navigator
// (AppRouter); without one the request is logged and nothing is shown.
//
// Thread: the GUI thread only.

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app_common/clock.hpp"
#include "app_common/ui.hpp"

namespace kx::app {

/// The bars' place at the bottom of the main window; one bar is visible at
/// a time, the others wait in order.
class MessageBarHost : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { error, success, warning };
  MessageBarHost(QWidget* window, Clock& clock, std::chrono::milliseconds duration);
  ~MessageBarHost() override;

  /// Completes when the bar has closed.
  Task<void> enqueue(Kind kind, QString text, std::function<void()> onClosed);
  void showBottomSheet(QString text, std::chrono::milliseconds duration, std::function<void()> onClosed);

  /// The visible bar's text and kind (tests, accessibility).
  QString visibleText() const;
  std::optional<Kind> visibleKind() const;
  QString bottomSheetText() const;
  std::size_t waiting() const { return queue_.size(); }
  /// Closes the visible bar now (the user dismissed it).
  void dismiss();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Pending {
    Kind kind;
    QString text;
    std::function<void()> onClosed;
    Completer<void> done;
  };
  void showNext();
  void layoutBars();

  QWidget* window_;
  Clock& clock_;
  std::chrono::milliseconds duration_;
  std::deque<Pending> queue_;
  std::optional<Pending> current_;
  std::optional<Clock::TimerId> timer_;
  QFrame* bar_;
  QLabel* icon_;
  QLabel* text_;
  QFrame* sheet_;
  QLabel* sheetText_;
  std::optional<Clock::TimerId> sheetTimer_;
  std::function<void()> sheetClosed_;
};

class WidgetUi final : public Ui {
 public:
  explicit WidgetUi(Clock& clock, std::chrono::milliseconds barDuration = std::chrono::seconds(4));
  ~WidgetUi() override;

  Task<void> presentError(QString message) override;
  Task<void> presentSuccess(QString message) override;
  Task<void> presentWarning(QString message) override;
  void presentErrorDialog(ErrorOrText error) override;
  Result<std::shared_ptr<DialogController>> showProgressIndicator() override;
  void presentBottomSheet(QString text, std::chrono::milliseconds duration) override;

  /// The bar host of the current root navigator's window (created on first
  /// use), or null without a navigator.
  MessageBarHost* barHost();

 private:
  Task<void> bar(MessageBarHost::Kind kind, QString text);

  Clock& clock_;
  std::chrono::milliseconds barDuration_;
  DisplayedMessages shown_;
  QPointer<MessageBarHost> host_;
};

/// A dialog button: its label and what pressing it does.
struct DialogButton {
  QString label;
  std::function<void(QDialog&)> onPressed;
};

/// The general modal dialog: title, message, then the cancel button, the
/// confirm button and the extra buttons. Cancel closes the dialog unless
/// `onCancelTap` is given; confirm calls `onConfirm` (which closes the
/// dialog when it wants to). Completes when the dialog is closed.
Task<void> kDialog(QString message, QWidget* context, std::function<void(QDialog&)> onConfirm, QString title,
                   std::vector<DialogButton> buttons = {}, QString cancelText = "Cancel", QString confirmText = "Ok",
                   std::function<void(QDialog&)> onCancelTap = {});

/// The settings that silence informational dialogs ("info_dialog." + key).
struct InfoDialogFlags {
  std::function<bool(const QString&)> canShow;
  std::function<void(const QString&)> setDontShow;
};

/// A kDialog whose cancel button reads "Don't show again" and silences the
/// dialog for good; skipped (with a log line) once silenced.
Task<void> presentInformationalDialog(QString message, QWidget* context, InfoDialogFlags flags, QString title,
                                      QString dialogKey, std::vector<DialogButton> buttons = {},
                                      QString confirmText = "Ok", std::function<void()> onConfirm = {});

/// A tooltip shown once: after the user closed it, it never shows again.
///
/// The bubble stays inside its window (below the anchor, else above it) and
/// follows the anchor; it goes, counting as seen, when the anchor is hidden
/// (its screen is left or covered) or when `dismiss` is called.
class CustomTooltipController : public QObject {
  Q_OBJECT
 public:
  CustomTooltipController(std::function<bool(const QString&)> canShow, QString id,
                          std::function<void(const QString&, bool)> setShown, std::function<void()> onDone = {});
  ~CustomTooltipController() override;

  /// Shows the bubble with `text` under `anchor`, or calls onDone when the
  /// tooltip may not be shown. An anchor that is not on screen shows none.
  void showTooltip(QWidget* anchor, const QString& text);
  /// Closes the bubble if it is shown (as the user would).
  void dismiss();
  /// The bubble, while it exists.
  QWidget* bubble() const { return bubble_; }
  bool hasBubble() const { return hasBubble_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void hidden();
  void place();

  std::function<bool(const QString&)> canShow_;
  QString id_;
  std::function<void(const QString&, bool)> setShown_;
  std::function<void()> onDone_;
  bool hasBubble_ = false;
  QPointer<QFrame> bubble_;
  QPointer<QWidget> anchor_;
};

}  // namespace kx::app
