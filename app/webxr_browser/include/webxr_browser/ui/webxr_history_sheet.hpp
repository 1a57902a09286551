#pragma once
// `WebxrHistorySheet`: the history panel over the browser: reopen, delete
// and clear entries.

#include <QDialog>
#include <QList>

#include <functional>

#include "webxr_browser/models/webxr_history_entry.hpp"

class QVBoxLayout;
class QPushButton;

namespace kx::webxr {

class WebxrClock;

class WebxrHistorySheet final : public QDialog {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void(const QString& url)> open;
    std::function<void()> clear;
    /// Answers the remaining list.
    std::function<QList<WebxrHistoryEntry>(const QString& url)> remove;
  };

  WebxrHistorySheet(QList<WebxrHistoryEntry> entries, bool incognito, const WebxrClock& clock, Actions actions,
                    QWidget* parent = nullptr);

  const QList<WebxrHistoryEntry>& entries() const { return entries_; }
  /// "Clear all" (absent while incognito or the list is empty).
  QPushButton* clearButton() const { return clear_; }
  /// The row of an entry (tests): tapping it opens the entry.
  QWidget* row(int index) const;
  QPushButton* deleteButton(int index) const;
  QString emptyText() const;

  /// The visited text: "Just now", "5m ago", "3h ago", "2d ago", else the
  /// date "yyyy-MM-dd".
  static QString _formatVisitedAt(const QDateTime& visitedAt, const QDateTime& now);

 private:
  void rebuild();

  QList<WebxrHistoryEntry> entries_;
  bool incognito_;
  const WebxrClock& clock_;
  Actions actions_;
  QPushButton* clear_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QList<QWidget*> rows_;
  QList<QPushButton*> deletes_;
  QString emptyText_;
};

}  // namespace kx::webxr
