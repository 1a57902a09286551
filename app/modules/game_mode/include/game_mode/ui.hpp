#pragma once
// The application's shared UI services as game mode's screens use them
// (the `UI` presenters and the page router), so that the screen states can
// be tested without widgets. The application binds them to its own.
//
// Thread: the UI thread.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "bridge/records.hpp"
#include "app_common/result.hpp"
#include "app_common/task.hpp"
#include "game_mode/gamepad_server.hpp"

namespace kx::game_mode {

/// One button of an informational dialog.
struct DialogButton {
  QString text;
  std::function<void()> action;  // runs after the dialog closed
};

/// `UI::presentInformationalDialog`: not shown at all when the settings flag
/// "info_dialog." + dismissalKey is false; its actions read "Don't show
/// again" (stores that flag false), the confirm text, then the extra buttons.
struct InformationalDialog {
  QString title;
  QString message;
  QString dismissalKey;
  QString confirmText;
  std::function<void()> confirmAction;
  std::vector<DialogButton> extraButtons;
};

class GameModeUi {
 public:
  virtual ~GameModeUi() = default;
  /// Completes when the dialog closes.
  virtual app::Task<void> presentInformationalDialog(InformationalDialog dialog) = 0;
  /// A question with a cancel and a (warning) confirm button; true only for
  /// the confirm button, false for cancel or dismissing.
  virtual app::Task<bool> confirm(QString title, QString text, QString cancelText, QString confirmText) = 0;
};

/// A file for `FileDownloadDialog`.
struct DownloadItem {
  QString url;
  QString fileName;
  QString saveFolder;
  QString title;
  QString subtitle;
  /// The SHA-256 digest the source publishes, as hex text: the dialog checks
  /// the download against it.
  std::optional<QString> sha256;
};

/// What the download dialog gives back: the chosen item and its bytes.
struct DownloadResult {
  int itemIndex = 0;
  QByteArray bytes;
};

/// `FileDownloadDialog`: the user picks one item (the first preselected); its
/// bytes are downloaded, written to saveFolder/fileName and handed back.
/// None when cancelled or closed after a failure. A download that ended
/// early is a failure.
class FileDownloader {
 public:
  virtual ~FileDownloader() = default;
  virtual app::Task<app::Result<std::optional<DownloadResult>>> download(std::vector<DownloadItem> items) = 0;
};

/// `BridgeService::getDisplayIndexForGlasses`: the glasses' monitor and its
/// 1-based position in the current monitor list, or none.
class DisplayLocator {
 public:
  virtual ~DisplayLocator() = default;
  virtual app::Task<app::Result<std::optional<std::pair<kx::bridge::RenderingWindow, int>>>> getDisplayIndexForGlasses(
      kx::bridge::ArDevice device) = 0;
};

}  // namespace kx::game_mode
