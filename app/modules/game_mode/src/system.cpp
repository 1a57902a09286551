#include "game_mode/system.hpp"

#include <QProcess>
#include <QStandardPaths>

#include "base/child_descriptors.hpp"
#include "app_common/logger.hpp"

namespace kx::game_mode {

app::Task<app::Result<ProgramResult>> QProcessRunner::run(QString program, QStringList arguments) {
  auto* process = new QProcess();
  process->setProgram(program);
  process->setArguments(arguments);
  // What it starts (a browser from xdg-open) gets only the standard streams.
  process->setChildProcessModifier([] { mark_inherited_descriptors_close_on_exec(); });
  // Exactly one of the two signals ends the run.
  app::Completer<app::Result<ProgramResult>> done;
  QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) mutable {
    // A crash is followed by finished(); only a failed start ends here.
    if (error != QProcess::FailedToStart || done.completed()) return;
    done.complete(app::fail(process->errorString()));
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::finished, process,
                   [process, done](int code, QProcess::ExitStatus status) mutable {
                     if (done.completed()) return;
                     if (status == QProcess::CrashExit) {
                       done.complete(app::fail(process->errorString()));
                     } else {
                       done.complete(ProgramResult{code, QString::fromLocal8Bit(process->readAllStandardOutput()),
                                                   QString::fromLocal8Bit(process->readAllStandardError())});
                     }
                     process->deleteLater();
                   });
  process->start();
  co_return co_await app::external(done.task());
}

QString QProcessRunner::find(const QString& program) const { return QStandardPaths::findExecutable(program); }

}  // namespace kx::game_mode
