#pragma once
// What game mode's screen states hand the application's download dialog and
// get back from it, and the display lookup as the states use it, so that the
// states can be tested without widgets or the native library. The
// application binds the lookup to its own.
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

namespace kx::game_mode {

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

}  // namespace kx::game_mode
