#pragma once
// How services reach the user and the screens without holding a screen:
// the messages and dialogs of `UI` and the root navigator's few moves that
// services make. The widget implementations live in the UI part; services
// see only these interfaces.
//
// Thread: the event loop's thread only.

#include <QMap>
#include <QString>
#include <QVariant>

#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

#include "app_common/appcast.hpp"
#include "app_common/result.hpp"
#include "app_common/task.hpp"

namespace kx::app {

/// A shown dialog route (the progress indicator); closing it completes it.
class DialogController {
 public:
  virtual ~DialogController() = default;
  /// Removes the dialog when it is still shown; completes it with none.
  virtual void close() = 0;
  virtual bool isClosed() const = 0;
  /// Completes with the dialog's result once it is closed (none when it was
  /// closed through close()).
  virtual Task<std::optional<QVariant>> completion() const = 0;
};

/// An error object or a plain text, as the error dialog takes them.
using ErrorOrText = std::variant<QString, AppError>;

class Ui {
 public:
  virtual ~Ui() = default;
  /// Message bars; complete when the bar has closed or was suppressed.
  virtual Task<void> presentError(QString message) = 0;
  virtual Task<void> presentSuccess(QString message) = 0;
  virtual Task<void> presentWarning(QString message) = 0;
  /// The modal error dialog; returns at once.
  virtual void presentErrorDialog(ErrorOrText error) = 0;
  /// The modal progress indicator; fails with "Failed to presenting
  /// Indicator" when no screen is shown.
  virtual Result<std::shared_ptr<DialogController>> showProgressIndicator() = 0;
  /// The bottom bar.
  virtual void presentBottomSheet(QString text, std::chrono::milliseconds duration) = 0;
};

class Navigation {
 public:
  virtual ~Navigation() = default;
  /// A root navigator exists (a screen is shown).
  virtual bool hasNavigator() const = 0;
  /// Replaces the whole stack by the home screen.
  virtual void goHome(bool withAnimation) = 0;
  /// Replaces the whole stack by the update screen for `item`; completes
  /// when that screen is closed.
  virtual Task<void> showUpdateScreen(std::optional<AppcastItem> item) = 0;
  /// Pushes a screen registered under `name` ("add-virtual-displays").
  virtual void pushScreen(const QString& name) = 0;
  /// Runs `f` after the next frame has been drawn.
  virtual void afterNextFrame(std::function<void()> f) = 0;
  /// Replaces the whole stack by the route named `name` ("game-mode") with
  /// the query parameters and the extra value; fails for an unknown name.
  virtual Status goNamed(const QString& name, QMap<QString, QString> query, std::any extra) {
    (void)query;
    (void)extra;
    return fail("No route named " + name);
  }
};

/// The displayed-message memory of the message bars: at most one text per
/// kind ("error" for error and warning bars, "success", "bottomSheet").
class DisplayedMessages {
 public:
  /// Remembers `text` for `kind` and returns true, or returns false (and
  /// logs "Already displaying (kind): text") when that very text is the one
  /// remembered.
  bool begin(const QString& kind, const QString& text);
  /// Forgets `text` when it is still the text remembered for `kind`.
  void end(const QString& kind, const QString& text);

 private:
  std::map<QString, QString> shown_;
};

/// An error bar's text: more than 400 UTF-16 code units are cut to the first
/// 400 and "...".
QString errorBarText(const QString& text);

}  // namespace kx::app
