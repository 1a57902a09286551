#include "game_mode/system.hpp"

#include <QProcess>
#include <QStandardPaths>

#include "base/child_descriptors.hpp"
#include "app_common/logger.hpp"

namespace kx::game_mode {

void QProcessRunner::run(const QString& program, const QStringList& arguments, Done<ProgramResult> done) {
  auto* process = new QProcess();
  process->setProgram(program);
  process->setArguments(arguments);
  // What it starts (a browser from xdg-open) gets only the standard streams.
  process->setChildProcessModifier([] { mark_inherited_descriptors_close_on_exec(); });
  // Exactly one of the two signals ends the run.
  auto finish = std::make_shared<Done<ProgramResult>>(std::move(done));
  QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
    // A crash is followed by finished(); only a failed start ends here.
    if (error != QProcess::FailedToStart || !*finish) return;
    auto cb = std::move(*finish);
    *finish = nullptr;
    cb(tl::unexpected(process->errorString()));
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::finished, process, [process, finish](int code, QProcess::ExitStatus status) {
    if (!*finish) return;
    auto cb = std::move(*finish);
    *finish = nullptr;
    if (status == QProcess::CrashExit) {
      cb(tl::unexpected(process->errorString()));
    } else {
      cb(ProgramResult{code, QString::fromLocal8Bit(process->readAllStandardOutput()),
                       QString::fromLocal8Bit(process->readAllStandardError())});
    }
    process->deleteLater();
  });
  process->start();
}

QString QProcessRunner::find(const QString& program) const { return QStandardPaths::findExecutable(program); }

void XdgOpener::openUrl(const QString& url) {
  runner_.run(QStringLiteral("xdg-open"), {url}, [url](const Result<ProgramResult>& r) {
    if (!r)
      kx::app::logError(QStringLiteral("Failed to open %1: %2").arg(url, r.error()));
    else if (r->exitCode != 0)
      kx::app::logError(QStringLiteral("Failed to open %1: %2").arg(url, r->standardError.trimmed()));
  });
}

}  // namespace kx::game_mode
