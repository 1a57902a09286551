#include "app_ui/widget_ui.hpp"

#include <QApplication>
#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "app_ui/navigator.hpp"
#include "app_ui/theme.hpp"

namespace kx::app {

// --- MessageBarHost ------------------------------------------------------------------

MessageBarHost::MessageBarHost(QWidget* window, Clock& clock, std::chrono::milliseconds duration)
    : QWidget(window), window_(window), clock_(clock), duration_(duration) {
  setObjectName("messageBarHost");
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  bar_ = new QFrame(this);
  bar_->setObjectName("messageBar");
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(16, 10, 16, 10);
  icon_ = new QLabel(bar_);
  text_ = new QLabel(bar_);
  text_->setObjectName("messageText");
  text_->setWordWrap(true);
  row->addWidget(icon_);
  row->addWidget(text_, 1);
  bar_->hide();
  bar_->installEventFilter(this);

  sheet_ = new QFrame(this);
  sheet_->setObjectName("bottomSheet");
  sheet_->setStyleSheet(QString("QFrame#bottomSheet { background: %1; }").arg(AppColors::secondary().name()));
  auto* sheetLayout = new QVBoxLayout(sheet_);
  sheetText_ = new QLabel(sheet_);
  sheetText_->setAlignment(Qt::AlignCenter);
  sheetLayout->addWidget(sheetText_);
  sheet_->hide();

  window_->installEventFilter(this);
  layoutBars();
  hide();
}

MessageBarHost::~MessageBarHost() {
  if (timer_) clock_.cancel(*timer_);
  if (sheetTimer_) clock_.cancel(*sheetTimer_);
  auto pending = std::move(queue_);
  if (current_) current_->done.complete();
  for (auto& p : pending) p.done.complete();
}

bool MessageBarHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) layoutBars();
  if (watched == bar_ && event->type() == QEvent::MouseButtonPress) dismiss();
  return QWidget::eventFilter(watched, event);
}

void MessageBarHost::layoutBars() {
  int w = window_->width();
  int sheetHeight = !sheet_->isHidden() ? window_->height() / 9 : 0;
  int barHeight = !bar_->isHidden() ? bar_->sizeHint().height() : 0;
  int h = std::max(sheetHeight, barHeight);
  setGeometry(0, window_->height() - h, w, h);
  sheet_->setGeometry(0, 0, w, h);
  bar_->setGeometry(0, h - barHeight, w, barHeight);
  setVisible(h > 0);
  raise();
}

Task<void> MessageBarHost::enqueue(Kind kind, QString text, std::function<void()> onClosed) {
  Pending p{kind, std::move(text), std::move(onClosed), {}};
  auto done = p.done.task();
  queue_.push_back(std::move(p));
  if (!current_) showNext();
  return done;
}

void MessageBarHost::showNext() {
  if (queue_.empty()) {
    bar_->hide();
    layoutBars();
    return;
  }
  current_ = std::move(queue_.front());
  queue_.pop_front();
  QString background, foreground;
  QStyle::StandardPixmap icon = QStyle::SP_MessageBoxCritical;
  switch (current_->kind) {
    case Kind::error:
      background = "#D32F2F", foreground = "white", icon = QStyle::SP_MessageBoxCritical;
      break;
    case Kind::success:
      background = "#2E7D32", foreground = "white", icon = QStyle::SP_DialogApplyButton;
      break;
    case Kind::warning:
      background = "#FBC02D", foreground = "black", icon = QStyle::SP_MessageBoxWarning;
      break;
  }
  bar_->setStyleSheet(QString("QFrame#messageBar { background: %1; } QLabel { color: %2; }").arg(background, foreground));
  icon_->setPixmap(style()->standardIcon(icon).pixmap(20, 20));
  text_->setText(current_->text);
  bar_->show();
  layoutBars();
  timer_ = clock_.schedule(duration_, [this] {
    timer_.reset();
    dismiss();
  });
}

void MessageBarHost::dismiss() {
  if (!current_) return;
  if (timer_) clock_.cancel(*timer_);
  timer_.reset();
  auto finished = std::move(*current_);
  current_.reset();
  if (finished.onClosed) finished.onClosed();
  showNext();
  finished.done.complete();
}

QString MessageBarHost::visibleText() const { return current_ ? current_->text : QString(); }
std::optional<MessageBarHost::Kind> MessageBarHost::visibleKind() const {
  return current_ ? std::optional<Kind>(current_->kind) : std::nullopt;
}
QString MessageBarHost::bottomSheetText() const { return !sheet_->isHidden() ? sheetText_->text() : QString(); }

void MessageBarHost::showBottomSheet(QString text, std::chrono::milliseconds duration, std::function<void()> onClosed) {
  if (sheetTimer_) clock_.cancel(*sheetTimer_);
  if (sheetClosed_) sheetClosed_();
  sheetClosed_ = std::move(onClosed);
  sheetText_->setText(text);
  sheet_->show();
  layoutBars();
  sheetTimer_ = clock_.schedule(duration, [this] {
    sheetTimer_.reset();
    sheet_->hide();
    layoutBars();
    if (auto f = std::move(sheetClosed_)) f();
  });
}

// --- progress indicator ---------------------------------------------------------------

namespace {

/// A modal dialog that neither Escape nor a click outside closes.
class ProgressDialog final : public QDialog {
 public:
  explicit ProgressDialog(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName("progressIndicator");
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    auto* spinner = new QProgressBar(this);
    spinner->setRange(0, 0);  // busy
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
  }
  void reject() override {}
  void finishWith(int r) { QDialog::done(r); }
};

class WidgetDialogController final : public DialogController {
 public:
  explicit WidgetDialogController(ProgressDialog* dialog) : dialog_(dialog) {
    QObject::connect(dialog, &QDialog::finished, [done = done_](int r) mutable { done.complete(QVariant(r)); });
  }
  void close() override {
    if (isClosed() || !AppRouter::navigatorKey()) return;
    auto* d = dialog_.data();
    done_.complete(std::nullopt);
    d->finishWith(QDialog::Rejected);
    unblur(d);
    d->deleteLater();
  }
  bool isClosed() const override { return !dialog_ || !dialog_->isVisible(); }
  Task<std::optional<QVariant>> completion() const override { return done_.task(); }

  static void blur(QWidget* parent) {
    if (auto* n = AppRouter::navigatorKey().data()) n->setGraphicsEffect(new QGraphicsBlurEffect(n));
    (void)parent;
  }
  static void unblur(QWidget*) {
    if (auto* n = AppRouter::navigatorKey().data()) n->setGraphicsEffect(nullptr);
  }

 private:
  QPointer<ProgressDialog> dialog_;
  Completer<std::optional<QVariant>> done_;
};

}  // namespace

// --- WidgetUi ---------------------------------------------------------------------------

WidgetUi::WidgetUi(Clock& clock, std::chrono::milliseconds barDuration) : clock_(clock), barDuration_(barDuration) {}

WidgetUi::~WidgetUi() { delete host_.data(); }

MessageBarHost* WidgetUi::barHost() {
  auto* navigator = AppRouter::context();
  if (!navigator) return nullptr;
  QWidget* window = navigator->window();
  if (!host_ || host_->parentWidget() != window) {
    delete host_.data();
    host_ = new MessageBarHost(window, clock_, barDuration_);
  }
  return host_;
}

Task<void> WidgetUi::bar(MessageBarHost::Kind kind, QString text) {
  auto* host = barHost();
  if (!host) {
    logError(kind == MessageBarHost::Kind::success ? "UI.successSnackBar: context is null"
                                                   : "UI.errorSnackbar: context is null");
    return Task<void>::ready();
  }
  QString memoryKind = kind == MessageBarHost::Kind::success ? "success" : "error";
  if (!shown_.begin(memoryKind, text)) return Task<void>::ready();
  QString shownText = kind == MessageBarHost::Kind::error ? errorBarText(text) : text;
  return host->enqueue(kind, shownText, [this, memoryKind, text] { shown_.end(memoryKind, text); });
}

Task<void> WidgetUi::presentError(QString message) { return bar(MessageBarHost::Kind::error, std::move(message)); }
Task<void> WidgetUi::presentSuccess(QString message) { return bar(MessageBarHost::Kind::success, std::move(message)); }
Task<void> WidgetUi::presentWarning(QString message) { return bar(MessageBarHost::Kind::warning, std::move(message)); }

void WidgetUi::presentErrorDialog(ErrorOrText error) {
  QString text;
  if (const auto* t = std::get_if<QString>(&error)) {
    text = *t;
  } else {
    logDebug("Unknown Error: " + std::get<AppError>(error).text());
    text = "Something went wrong";
  }
  auto* navigator = AppRouter::context();
  if (!navigator) {
    logError("presentErrorDialog: context is null");
    return;
  }
  (void)kDialog(text, navigator, [](QDialog& d) { d.accept(); }, "Error");
}

Result<std::shared_ptr<DialogController>> WidgetUi::showProgressIndicator() {
  auto* navigator = AppRouter::context();
  if (!navigator || !navigator->isVisible()) return fail("Failed to presenting Indicator");
  auto* dialog = new ProgressDialog(navigator->window());
  auto controller = std::make_shared<WidgetDialogController>(dialog);
  WidgetDialogController::blur(navigator);
  dialog->open();
  return std::shared_ptr<DialogController>(controller);
}

void WidgetUi::presentBottomSheet(QString text, std::chrono::milliseconds duration) {
  auto* host = barHost();
  if (!host) {
    logError("UI.presentBottomSheet: context is null");
    return;
  }
  if (!shown_.begin("bottomSheet", text)) return;
  host->showBottomSheet(text, duration, [this, text] { shown_.end("bottomSheet", text); });
}

// --- dialogs --------------------------------------------------------------------------------

Task<void> kDialog(QString message, QWidget* context, std::function<void(QDialog&)> onConfirm, QString title,
                   std::vector<DialogButton> buttons, QString cancelText, QString confirmText,
                   std::function<void(QDialog&)> onCancelTap) {
  auto* dialog = new QDialog(context ? context->window() : nullptr);
  dialog->setObjectName("kDialog");
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(dialog);
  auto* titleLabel = new QLabel(title, dialog);
  titleLabel->setObjectName("title");
  QFont f = titleLabel->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  titleLabel->setFont(f);
  auto* messageLabel = new QLabel(message, dialog);
  messageLabel->setObjectName("message");
  messageLabel->setWordWrap(true);
  messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(titleLabel);
  layout->addWidget(messageLabel);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* cancel = new QPushButton(cancelText, dialog);
  cancel->setObjectName("cancel");
  cancel->setProperty("outlined", true);
  QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog, onCancelTap] {
    if (onCancelTap) onCancelTap(*dialog);
    else dialog->reject();
  });
  auto* confirm = new QPushButton(confirmText, dialog);
  confirm->setObjectName("confirm");
  QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, onConfirm] {
    if (onConfirm) onConfirm(*dialog);
  });
  row->addWidget(cancel);
  row->addWidget(confirm);
  for (auto& b : buttons) {
    auto* extra = new QPushButton(b.label, dialog);
    QObject::connect(extra, &QPushButton::clicked, dialog, [dialog, f = b.onPressed] {
      if (f) f(*dialog);
    });
    row->addWidget(extra);
  }
  layout->addLayout(row);
  Completer<void> closed;
  QObject::connect(dialog, &QDialog::finished, [closed]() mutable { closed.complete(); });
  dialog->open();
  return closed.task();
}

Task<void> presentInformationalDialog(QString message, QWidget* context, InfoDialogFlags flags, QString title,
                                      QString dialogKey, std::vector<DialogButton> buttons, QString confirmText,
                                      std::function<void()> onConfirm) {
  if (!flags.canShow(dialogKey)) {
    logInfo("No need to show " + dialogKey + " dialog");
    return Task<void>::ready();
  }
  return kDialog(
      message, context,
      [onConfirm](QDialog& d) {
        d.accept();
        if (onConfirm) onConfirm();
      },
      title, std::move(buttons), "Don't show again", confirmText,
      [flags, dialogKey](QDialog& d) {
        d.reject();
        flags.setDontShow(dialogKey);
      });
}

// --- CustomTooltipController ------------------------------------------------------------------

namespace {
class Bubble final : public QFrame {
 public:
  Bubble(QWidget* parent, std::function<void()> onHidden) : QFrame(parent), onHidden_(std::move(onHidden)) {
    setObjectName("tooltipBubble");
    setStyleSheet(QString("QFrame#tooltipBubble { background: %1; border-radius: 8px; }").arg(AppColors::violet600().name()));
    auto* layout = new QVBoxLayout(this);
    label = new QLabel(this);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  QLabel* label;

 protected:
  void mousePressEvent(QMouseEvent*) override { close(); }
  void hideEvent(QHideEvent* e) override {
    QFrame::hideEvent(e);
    if (auto f = std::move(onHidden_)) f();
  }

 private:
  std::function<void()> onHidden_;
};
}  // namespace

CustomTooltipController::CustomTooltipController(std::function<bool(const QString&)> canShow, QString id,
                                                 std::function<void(const QString&, bool)> setShown,
                                                 std::function<void()> onDone)
    : canShow_(std::move(canShow)), id_(std::move(id)), setShown_(std::move(setShown)), onDone_(std::move(onDone)) {
  hasBubble_ = canShow_(id_);
}

CustomTooltipController::~CustomTooltipController() { delete bubble_.data(); }

void CustomTooltipController::showTooltip(QWidget* anchor, const QString& text) {
  if (!canShow_(id_)) {
    if (onDone_) onDone_();
    return;
  }
  if (!hasBubble_ || !anchor || !anchor->isVisible()) return;
  if (!bubble_) bubble_ = new Bubble(anchor->window(), [this] { hidden(); });
  if (anchor_ != anchor) {
    if (anchor_) {
      anchor_->removeEventFilter(this);
      anchor_->window()->removeEventFilter(this);
    }
    anchor_ = anchor;
    anchor->installEventFilter(this);
    anchor->window()->installEventFilter(this);
  }
  static_cast<Bubble*>(bubble_.data())->label->setText(text);
  place();
  bubble_->raise();
  bubble_->show();
}

void CustomTooltipController::dismiss() {
  if (bubble_ && bubble_->isVisible()) bubble_->close();
}

bool CustomTooltipController::eventFilter(QObject* watched, QEvent* event) {
  if (bubble_ && bubble_->isVisible() && anchor_) {
    if (watched == anchor_ && event->type() == QEvent::Hide) {
      dismiss();
    } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
               event->type() == QEvent::LayoutRequest) {
      // After the layouts have settled.
      QMetaObject::invokeMethod(this, [this] { place(); }, Qt::QueuedConnection);
    }
  }
  return QObject::eventFilter(watched, event);
}

void CustomTooltipController::place() {
  if (!bubble_ || !anchor_) return;
  constexpr int kMargin = 8, kGap = 4;
  QWidget* window = bubble_->parentWidget();
  const QRect area = window->rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
  bubble_->setMaximumWidth(std::max(1, area.width()));
  bubble_->adjustSize();
  const QSize size = bubble_->size();
  const QPoint topLeft = anchor_->mapTo(window, QPoint(0, 0));
  int y = topLeft.y() + anchor_->height() + kGap;
  if (y + size.height() > area.bottom() + 1) y = std::max(area.top(), topLeft.y() - kGap - size.height());
  const int x = std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width()));
  bubble_->move(x, y);
}

void CustomTooltipController::hidden() {
  setShown_(id_, false);
  hasBubble_ = false;
  if (onDone_) onDone_();
}

}  // namespace kx::app
