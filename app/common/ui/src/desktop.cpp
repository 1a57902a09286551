#include "app_ui/desktop.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace kx::app {

bool QtDesktopLinks::openUrl(const QUrl& url) { return url.isValid() && QDesktopServices::openUrl(url); }

bool QtDesktopLinks::openFolder(const QString& folder) {
  return !folder.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

std::optional<QString> FileDialogSaveLocationPicker::askSavePath(QWidget* parent, const QString& title,
                                                                 const QString& suggestedName, const QString& filter) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty()) folder = QDir::homePath();
  QString path = QFileDialog::getSaveFileName(parent, title, QDir(folder).filePath(suggestedName), filter);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace kx::app
