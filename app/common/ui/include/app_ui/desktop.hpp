#pragma once
// What the screens ask of the desktop: open an address in the user's
// browser, show a folder in the file manager, and ask where to save a file
// (on Linux, saving a file stands in for the share sheet).
//
// Thread: the GUI thread only.

#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

namespace kx::app {

class DesktopLinks {
 public:
  virtual ~DesktopLinks() = default;
  /// Opens `url` with the user's preferred application; false when nothing
  /// could be started.
  virtual bool openUrl(const QUrl& url) = 0;
  /// Shows `folder` in the file manager; false when nothing could be started.
  virtual bool openFolder(const QString& folder) = 0;
};

/// xdg-open, as the desktop's URL opener.
class QtDesktopLinks final : public DesktopLinks {
 public:
  bool openUrl(const QUrl& url) override;
  bool openFolder(const QString& folder) override;
};

class SaveLocationPicker {
 public:
  virtual ~SaveLocationPicker() = default;
  /// Asks the user where to save a file named `suggestedName` by default;
  /// none when the user cancels.
  virtual std::optional<QString> askSavePath(QWidget* parent, const QString& title, const QString& suggestedName,
                                             const QString& filter) = 0;
};

/// The system's file dialog (QFileDialog), starting in the documents folder.
class FileDialogSaveLocationPicker final : public SaveLocationPicker {
 public:
  std::optional<QString> askSavePath(QWidget* parent, const QString& title, const QString& suggestedName,
                                     const QString& filter) override;
};

}  // namespace kx::app
