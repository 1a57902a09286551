#pragma once
// The update screen, which replaces every other screen while a newer
// version is available, and the small "Check Update" button.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <optional>

#include "app_common/app_service.hpp"
#include "app_common/in_app_update.hpp"

namespace kx::app {

class UpdateView : public QWidget {
  Q_OBJECT
 public:
  UpdateView(std::optional<AppcastItem> item, InAppUpdateService& updates, const AppService& app,
             QWidget* parent = nullptr);

  /// "Your current version is ..., please update to ..."
  static QString headline(const QString& currentVersion, const std::optional<AppcastItem>& item);

  QLabel* headlineLabel() const { return headline_; }
  QLabel* statusLabel() const { return status_; }
  QPushButton* updateButton() const { return update_; }
  QProgressBar* spinner() const { return spinner_; }

 private:
  void refresh();

  InAppUpdateService& updates_;
  QLabel* headline_;
  QLabel* description_;
  QLabel* status_;
  QPushButton* update_;
  QProgressBar* spinner_;
};

/// An outlined button "Check Update" that asks for a check now.
class CheckUpdateButton : public QPushButton {
  Q_OBJECT
 public:
  explicit CheckUpdateButton(InAppUpdateService& updates, QWidget* parent = nullptr);
};

}  // namespace kx::app
