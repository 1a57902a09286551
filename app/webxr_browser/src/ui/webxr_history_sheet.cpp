#include "webxr_browser/ui/webxr_history_sheet.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "webxr_browser/webxr_clock.hpp"

namespace kx::webxr {
namespace {

class HistoryRow final : public QFrame {
 public:
  explicit HistoryRow(std::function<void()> onTap, QWidget* parent) : QFrame(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

QString WebxrHistorySheet::_formatVisitedAt(const QDateTime& visitedAt, const QDateTime& now) {
  const qint64 seconds = visitedAt.secsTo(now);
  if (seconds < 60) return QStringLiteral("Just now");
  if (seconds < 3600) return QString::number(seconds / 60) + QStringLiteral("m ago");
  if (seconds < 24 * 3600) return QString::number(seconds / 3600) + QStringLiteral("h ago");
  if (seconds < 7 * 24 * 3600) return QString::number(seconds / (24 * 3600)) + QStringLiteral("d ago");
  return visitedAt.toString(QStringLiteral("yyyy-MM-dd"));
}

WebxrHistorySheet::WebxrHistorySheet(QList<WebxrHistoryEntry> entries, bool incognito, const WebxrClock& clock,
                                     Actions actions, QWidget* parent)
    : QDialog(parent), entries_(std::move(entries)), incognito_(incognito), clock_(clock),
      actions_(std::move(actions)) {
  setWindowTitle(QStringLiteral("History"));
  setModal(true);
  // A panel that opens at 55 % of the height over it and can be resized
  // between 35 % and 90 %.
  if (parent) {
    const int h = parent->height();
    setMinimumHeight(h * 35 / 100);
    setMaximumHeight(std::max(h * 90 / 100, h * 35 / 100));
    resize(std::max(parent->width(), 320), h * 55 / 100);
  }
  auto* col = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  header->addWidget(new QLabel(QStringLiteral("🕘"), this));
  auto* title = new QLabel(QStringLiteral("History"), this);
  title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
  header->addWidget(title, 1);
  clear_ = new QPushButton(QStringLiteral("Clear all"), this);
  clear_->setFlat(true);
  header->addWidget(clear_);
  auto* close = new QPushButton(QStringLiteral("✕"), this);
  close->setFlat(true);
  close->setToolTip(QStringLiteral("Close"));
  header->addWidget(close);
  col->addLayout(header);
  if (incognito_) {
    auto* note = new QLabel(QStringLiteral("History is not saved while incognito mode is on."), this);
    note->setStyleSheet(QStringLiteral("color: #666;"));
    col->addWidget(note);
  }
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  col->addWidget(line);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  body_ = new QWidget(scroll);
  list_ = new QVBoxLayout(body_);
  list_->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(body_);
  col->addWidget(scroll, 1);

  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(clear_, &QPushButton::clicked, this, [this] {
    if (actions_.clear) actions_.clear();
    entries_.clear();
    rebuild();
  });
  rebuild();
}

QWidget* WebxrHistorySheet::row(int index) const { return index >= 0 && index < rows_.size() ? rows_[index] : nullptr; }

QPushButton* WebxrHistorySheet::deleteButton(int index) const {
  return index >= 0 && index < deletes_.size() ? deletes_[index] : nullptr;
}

QString WebxrHistorySheet::emptyText() const { return emptyText_; }

void WebxrHistorySheet::rebuild() {
  clear_->setVisible(!incognito_ && !entries_.isEmpty());
  while (auto* item = list_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  rows_.clear();
  deletes_.clear();
  emptyText_.clear();
  if (entries_.isEmpty()) {
    emptyText_ = incognito_ ? QStringLiteral("No saved history in incognito") : QStringLiteral("No browsing history yet");
    auto* empty = new QLabel(emptyText_, body_);
    empty->setAlignment(Qt::AlignCenter);
    list_->addWidget(empty, 1);
    return;
  }
  const QDateTime now = clock_.now();
  for (int i = 0; i < entries_.size(); ++i) {
    const WebxrHistoryEntry e = entries_[i];
    if (i > 0) {
      auto* line = new QFrame(body_);
      line->setFrameShape(QFrame::HLine);
      line->setStyleSheet(QStringLiteral("color: #eee;"));
      list_->addWidget(line);
    }
    auto* row = new HistoryRow(
        [this, url = e.url] {
          accept();
          // Opens after the sheet closed.
          auto open = actions_.open;
          QTimer::singleShot(0, parentWidget(), [open, url] {
            if (open) open(url);
          });
        },
        body_);
    auto* h = new QHBoxLayout(row);
    const QString title = e.displayTitle();
    auto* badge = new QLabel(title.isEmpty() ? QStringLiteral("?") : title.left(1).toUpper(), row);
    badge->setFixedSize(32, 32);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: #e6ddf7; border-radius: 16px;"));
    h->addWidget(badge);
    auto* texts = new QVBoxLayout;
    auto* titleLabel = new QLabel(row);
    titleLabel->setText(titleLabel->fontMetrics().elidedText(title, Qt::ElideRight, 400));
    texts->addWidget(titleLabel);
    auto* sub = new QLabel(e.displaySubtitle() + QStringLiteral(" · ") + _formatVisitedAt(e.visitedAt, now), row);
    sub->setWordWrap(true);
    sub->setMaximumHeight(sub->fontMetrics().lineSpacing() * 2 + 2);
    sub->setStyleSheet(QStringLiteral("color: #666; font-size: 11px;"));
    texts->addWidget(sub);
    h->addLayout(texts, 1);
    auto* del = new QPushButton(QStringLiteral("🗑"), row);
    del->setFlat(true);
    del->setToolTip(QStringLiteral("Delete"));
    connect(del, &QPushButton::clicked, this, [this, url = e.url] {
      if (!actions_.remove) return;
      entries_ = actions_.remove(url);
      rebuild();
    });
    h->addWidget(del);
    list_->addWidget(row);
    rows_.push_back(row);
    deletes_.push_back(del);
  }
  list_->addStretch(1);
}

}  // namespace kx::webxr
