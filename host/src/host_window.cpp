#include "host_window.hpp"

#include <QCloseEvent>
#include <QCoreApplication>

namespace kx::host {

HostWindow::HostWindow() {
  setWindowTitle(QString::fromLatin1(kWindowTitle));
  setGeometry(QRect(kWindowOrigin, kWindowSize));
}

void HostWindow::destroyWindow() {
  destroying_ = true;
  hide();
  QCoreApplication::exit(0);
}

void HostWindow::restoreAndRaise() {
  if (!isVisible() && !isMinimized()) return;
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void HostWindow::closeEvent(QCloseEvent* event) {
  if (preventClose_ && !destroying_) {
    event->ignore();
    if (closeListener_) {
      auto listener = closeListener_;
      listener();
    }
    return;
  }
  event->accept();
  // Closing the main window ends the program, whatever other windows the
  // application still has open.
  QCoreApplication::exit(0);
}

void HostWindowManager::setRoot(QWidget* root) {
  // setCentralWidget deletes the earlier root view.
  window_.setCentralWidget(root);
}

}  // namespace kx::host
