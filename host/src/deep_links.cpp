#include "deep_links.hpp"

#include <QProcess>
#include <QTimer>

#include "base/child_descriptors.hpp"
#include "base/log.hpp"
#include "desktop_entry.hpp"
#include "platform/paths.hpp"

namespace kx::host {
namespace {
constexpr std::string_view kLog = "kelmoxr::deep_links";
constexpr int kXdgMimeTimeoutMs = 30'000;
}  // namespace

HostDeepLinks::HostDeepLinks(QString initialLink, QString programPath)
    : initialLink_(std::move(initialLink)), programPath_(std::move(programPath)) {}

void HostDeepLinks::setLinkListener(std::function<void(const QString&)> listener) {
  listener_ = std::move(listener);
  if (listener_ && !pending_.empty()) QTimer::singleShot(0, &context_, [this] { flushPending(); });
}

void HostDeepLinks::deliver(const QString& link) {
  if (link.isEmpty()) return;
  KX_INFO(kLog, "link handed over: {}", link.toStdString());
  pending_.push_back(link);
  if (pending_.size() > kMaxPending) pending_.pop_front();
  flushPending();
}

void HostDeepLinks::flushPending() {
  while (listener_ && !pending_.empty()) {
    QString link = pending_.front();
    pending_.pop_front();
    auto listener = listener_;
    listener(link);
  }
}

void HostDeepLinks::registerUrlScheme(std::function<void(app_host::Outcome)> done) {
  auto finish = [this, done](app_host::Outcome status) {
    if (done) QTimer::singleShot(0, &context_, [done, status] { done(status); });
  };
  auto dataDir = platform::data_dir();
  if (!dataDir) return finish(tl::unexpected(QStringLiteral("no data folder (neither XDG_DATA_HOME nor HOME is set)")));
  if (auto written = writeDesktopEntry(*dataDir / "applications", programPath_.toStdString()); !written)
    return finish(tl::unexpected(QString::fromStdString(written.error())));

  auto* process = new QProcess(&context_);
  auto* timer = new QTimer(process);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, process, [process] { process->kill(); });
  QObject::connect(process, &QProcess::finished, &context_, [process, done](int code, QProcess::ExitStatus status) {
    process->deleteLater();
    if (!done) return;
    if (status == QProcess::NormalExit && code == 0) return done({});
    QString text = QString::fromUtf8(process->readAllStandardError()).trimmed();
    done(tl::unexpected(QStringLiteral("xdg-mime failed (%1)%2")
                            .arg(status == QProcess::NormalExit ? QStringLiteral("exit code %1").arg(code)
                                                                : QStringLiteral("killed"))
                            .arg(text.isEmpty() ? QString() : QStringLiteral(": ") + text)));
  });
  QObject::connect(process, &QProcess::errorOccurred, &context_, [process, done](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    process->deleteLater();
    if (done) done(tl::unexpected(QStringLiteral("xdg-mime could not be started: %1").arg(process->errorString())));
  });
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->setChildProcessModifier([] { mark_inherited_descriptors_close_on_exec(); });
  process->start(QStringLiteral("xdg-mime"),
                 {QStringLiteral("default"), QString::fromLatin1(kDesktopFileName), QString::fromLatin1(kUrlSchemeMimeType)});
  timer->start(kXdgMimeTimeoutMs);
}

}  // namespace kx::host
