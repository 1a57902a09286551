#pragma once
// FileDownloadDialog: a modal dialog that offers a short list of files,
// downloads the chosen one into its folder with a progress bar and closes
// with the downloaded bytes.
//
// A download is complete or nothing: the body goes into a temporary file
// beside the destination, which replaces the destination only when the
// whole body has arrived with a success status (and, where the item gives
// one, its SHA-256 checksum matches). A file already in the destination is
// used instead of a download only when the item's checksum confirms it;
// without a checksum the file is downloaded afresh.
//
// Thread: the GUI thread only.

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "app_common/result.hpp"
#include "app_common/task.hpp"

class QButtonGroup;
class QLabel;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QVBoxLayout;

namespace kx::app {

struct DownloadItem {
  /// URL of the file; may be empty when the release has none.
  QString address;
  /// Name under which the file is saved.
  QString fileName;
  QString destinationFolder;
  QString title;
  QString subtitle;
  /// The SHA-256 digest the source publishes, as hex text.
  std::optional<QString> sha256;
};

/// Downloads `item` into its destination folder (see above).
/// `progress` gets the bytes received so far and the expected total (the
/// content length, or the bytes so far when the response gives none) after
/// every chunk. The download ends on its own even when nobody waits for it.
Task<Result<QByteArray>> downloadItem(DownloadItem item, std::function<void(qint64 received, qint64 total)> progress,
                                      QNetworkAccessManager* network = nullptr);

class FileDownloadDialog : public QDialog {
  Q_OBJECT
 public:
  /// A download larger than this fails.
  static constexpr qint64 kMaxBytes = qint64(1) << 30;

  FileDownloadDialog(std::vector<DownloadItem> items, QWidget* parent = nullptr);

  /// Opens the dialog; completes with the downloaded bytes, or none when the
  /// dialog was closed otherwise.
  static Task<std::optional<QByteArray>> present(QWidget* parent, std::vector<DownloadItem> items);

  void startDownload();

  // --- state
  const std::optional<DownloadItem>& selectedItem() const { return selected_; }
  /// The selected item's place in the list.
  const std::optional<std::size_t>& selectedIndex() const { return selectedIndex_; }
  bool downloading() const { return downloading_; }
  double progress() const { return progress_; }
  const std::optional<QString>& errorText() const { return error_; }
  const std::optional<QByteArray>& downloaded() const { return result_; }

  // --- views (tests)
  QList<QRadioButton*> entries() const;
  QPushButton* downloadButton() const { return download_; }
  QPushButton* cancelButton() const { return cancel_; }
  QLabel* percentLabel() const { return percent_; }
  QLabel* titleLabel() const { return title_; }

  /// "42%".
  static QString percentText(double progress);

 private:
  void rebuild();
  Task<void> run(DownloadItem item);

  std::vector<DownloadItem> items_;
  std::optional<DownloadItem> selected_;
  std::optional<std::size_t> selectedIndex_;
  bool downloading_ = false;
  double progress_ = 0;
  std::optional<QString> error_;
  std::optional<QByteArray> result_;

  QLabel* title_;
  QStackedWidget* pages_;
  QButtonGroup* group_;
  QLabel* choiceError_;
  QPushButton* cancel_;
  QPushButton* download_;
  QLabel* fileName_;
  QProgressBar* bar_;
  QLabel* percent_;
  QPushButton* busy_;
};

}  // namespace kx::app
