#include "app_ui/desktop.hpp"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include "app_common/process.hpp"

namespace kx::app {

namespace {
// The desktop's opener, started on its own: what it starts (a browser that
// stays open) gets none of this process's descriptors.
bool xdgOpen(const QUrl& url) { return startDetached("xdg-open", {url.toString(QUrl::FullyEncoded)}); }
}  // namespace

bool QtDesktopLinks::openUrl(const QUrl& url) { return url.isValid() && !url.scheme().isEmpty() && xdgOpen(url); }

bool QtDesktopLinks::openFolder(const QString& folder) {
  return !folder.isEmpty() && xdgOpen(QUrl::fromLocalFile(folder));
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
