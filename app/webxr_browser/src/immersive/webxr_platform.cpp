#include "webxr_browser/webxr_platform.hpp"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>

#include "base/child_descriptors.hpp"
#include "base/log.hpp"

namespace kx::webxr {
namespace {
constexpr const char* kLog = "kelmoxr::webxr_browser::immersive";

// Keeps the cursor at the centre of the target and reports offsets.
class PointerLockSession final : public QObject {
 public:
  PointerLockSession(QWidget* target, std::function<void(double, double)> onMove, std::function<void()> onEnd)
      : target_(target), onMove_(std::move(onMove)), onEnd_(std::move(onEnd)) {
    center_ = target_->mapToGlobal(target_->rect().center());
    target_->grabMouse(Qt::BlankCursor);
    QCursor::setPos(target_->screen(), center_);
    qApp->installEventFilter(this);
    connect(target_, &QObject::destroyed, this, [this] {
      auto end = std::move(onEnd_);
      stop();
      if (end) end();
    });
  }
  ~PointerLockSession() override { stop(); }

  void stop() {
    if (stopped_) return;
    stopped_ = true;
    qApp->removeEventFilter(this);
    if (target_) target_->releaseMouse();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (stopped_ || event->type() != QEvent::MouseMove) return false;
    const QPointF global = static_cast<QMouseEvent*>(event)->globalPosition();
    const double dx = global.x() - center_.x();
    const double dy = global.y() - center_.y();
    if (dx != 0.0 || dy != 0.0) {
      if (target_) QCursor::setPos(target_->screen(), center_);
      onMove_(dx, dy);
    }
    return true;
  }

 private:
  QPointer<QWidget> target_;
  std::function<void(double, double)> onMove_;
  std::function<void()> onEnd_;
  QPoint center_;
  bool stopped_ = false;
};

}  // namespace

bool DesktopUrlLauncher::canLaunch(const QUrl& url) {
  static const QRegularExpression scheme(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
  const QString s = url.scheme().toLower();
  if (!scheme.match(s).hasMatch()) return false;
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                           QStringLiteral("x-scheme-handler/") + s});
  if (!query.waitForFinished(3000)) {
    query.kill();
    query.waitForFinished(1000);
    return false;
  }
  return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
         !query.readAllStandardOutput().trimmed().isEmpty();
}

bool DesktopUrlLauncher::launch(const QUrl& url) {
  // A detached xdg-open: the program it starts inherits none of ours.
  return url.isValid() && spawn_detached("xdg-open", {url.toString(QUrl::FullyEncoded).toStdString()});
}

WebxrSubscription QtPointerLock::start(QWidget* target, std::function<void(double, double)> onMove,
                                       std::function<void()> onEnd) {
  if (!target) {
    if (onEnd) onEnd();
    return {};
  }
  auto* session = new PointerLockSession(target, std::move(onMove), std::move(onEnd));
  QPointer<PointerLockSession> guard(session);
  return WebxrSubscription([guard] {
    if (guard) {
      guard->stop();
      guard->deleteLater();
    }
  });
}

void QtPointerLock::showPointer() {
  // The grab's blank cursor ends with the grab; an override left behind by
  // anything else in play mode goes too.
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

void WebxrImmersivePresentationQt::enterPresentation() {
  if (wasFullScreen_) return;
  QWidget* w = window_ ? window_() : nullptr;
  if (!w) {
    KX_DEBUG(kLog, "Failed to enter immersive window fullscreen: no window");
    wasFullScreen_.reset();
    return;
  }
  w = w->window();
  wasFullScreen_ = w->isFullScreen();
  if (!*wasFullScreen_) w->showFullScreen();
}

void WebxrImmersivePresentationQt::exitPresentation() {
  const auto was = std::exchange(wasFullScreen_, std::nullopt);
  if (!was || *was) return;
  QWidget* w = window_ ? window_() : nullptr;
  if (!w) {
    KX_DEBUG(kLog, "Failed to exit immersive window fullscreen: no window");
    return;
  }
  w->window()->showNormal();
}

}  // namespace kx::webxr
