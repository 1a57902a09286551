#include "app_common/process.hpp"

#include <signal.h>
#include <unistd.h>

#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "base/child_descriptors.hpp"

namespace kx::app {

namespace {

/// QProcess objects are deleted from the event loop, never inside one of
/// their own signals (a coroutine may resume and finish there).
struct DeleteLater {
  void operator()(QProcess* p) const {
    p->disconnect();
    p->deleteLater();
  }
};
using ProcessPtr = std::unique_ptr<QProcess, DeleteLater>;

class QtChildProcess final : public ChildProcess {
 public:
  explicit QtChildProcess(ProcessPtr p) : process_(std::move(p)) {
    connect(process_.get(), &QProcess::readyReadStandardOutput, this,
            [this] { emit standardOutput(process_->readAllStandardOutput()); });
    connect(process_.get(), &QProcess::readyReadStandardError, this,
            [this] { emit standardError(process_->readAllStandardError()); });
    connect(process_.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
      // Output still buffered is delivered before the exit.
      if (auto out = process_->readAllStandardOutput(); !out.isEmpty()) emit standardOutput(out);
      if (auto err = process_->readAllStandardError(); !err.isEmpty()) emit standardError(err);
      emit exited(status == QProcess::CrashExit ? -code : code);
    });
  }
  ~QtChildProcess() override {
    process_->disconnect(this);
    if (process_->state() != QProcess::NotRunning) {
      process_->kill();
      process_->waitForFinished(5000);
    }
  }
  qint64 pid() const override { return pid_ ? pid_ : process_->processId(); }
  void kill() override {
    if (process_->state() != QProcess::NotRunning) process_->kill();
  }
  bool running() const override { return process_->state() != QProcess::NotRunning; }
  void rememberPid() { pid_ = process_->processId(); }

 private:
  ProcessPtr process_;
  qint64 pid_ = 0;
};

QString startError(const QString& program, const QProcess& p) {
  return "Failed to start " + program + ": " + p.errorString();
}

QString lineText(QByteArray line) {
  if (line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}

}  // namespace

void inheritOnlyStandardStreams(QProcess& process) {
  process.setChildProcessModifier([] { mark_inherited_descriptors_close_on_exec(); });
}

bool startDetached(const QString& program, const QStringList& arguments) {
  std::vector<std::string> args;
  for (const auto& a : arguments) args.push_back(a.toStdString());
  return spawn_detached(program.toStdString(), args);
}

QStringList OutputLines::add(const QByteArray& chunk) {
  QStringList lines;
  pending_ += chunk;
  qsizetype start = 0;
  for (;;) {
    qsizetype end = pending_.indexOf('\n', start);
    if (end < 0) {
      if (pending_.size() - start < kMaxLine) break;
      end = start + kMaxLine;  // cut an overlong line
      lines.push_back(lineText(pending_.mid(start, kMaxLine)));
      start = end;
      continue;
    }
    lines.push_back(lineText(pending_.mid(start, end - start)));
    start = end + 1;
  }
  pending_.remove(0, start);
  return lines;
}

std::optional<QString> OutputLines::finish() {
  if (pending_.isEmpty()) return std::nullopt;
  return lineText(std::exchange(pending_, {}));
}

Task<Result<std::shared_ptr<ChildProcess>>> QtProcessRunner::start(const QString& program,
                                                                  const QStringList& arguments,
                                                                  const QString& workingFolder) {
  ProcessPtr process(new QProcess());
  process->setProgram(program);
  process->setArguments(arguments);
  process->setWorkingDirectory(workingFolder);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  inheritOnlyStandardStreams(*process);
  QProcess* raw = process.get();
  auto child = std::make_shared<QtChildProcess>(std::move(process));

  Completer<Result<void>> started;
  auto c1 = QObject::connect(raw, &QProcess::started, [started]() mutable { started.complete({}); });
  auto c2 = QObject::connect(raw, &QProcess::errorOccurred, [started, raw, program](QProcess::ProcessError e) mutable {
    if (e == QProcess::FailedToStart) started.complete(fail(startError(program, *raw)));
  });
  raw->start();
  auto outcome = co_await external(started.task());
  QObject::disconnect(c1);
  QObject::disconnect(c2);
  if (!outcome) co_return tl::unexpected(outcome.error());
  child->rememberPid();
  co_return std::shared_ptr<ChildProcess>(child);
}

Task<Result<ProcessOutput>> QtProcessRunner::run(const QString& program, const QStringList& arguments) {
  std::shared_ptr<QProcess> process(new QProcess(), DeleteLater{});
  process->setProgram(program);
  process->setArguments(arguments);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  inheritOnlyStandardStreams(*process);
  Completer<Result<ProcessOutput>> done;
  QProcess* raw = process.get();
  QObject::connect(raw, &QProcess::finished, [done, raw](int code, QProcess::ExitStatus status) mutable {
    ProcessOutput out;
    out.exitCode = status == QProcess::CrashExit ? -code : code;
    out.standardOutput = raw->readAllStandardOutput();
    out.standardError = raw->readAllStandardError();
    done.complete(std::move(out));
  });
  QObject::connect(raw, &QProcess::errorOccurred, [done, raw, program](QProcess::ProcessError e) mutable {
    if (e == QProcess::FailedToStart) done.complete(fail(startError(program, *raw)));
  });
  raw->start();
  auto result = co_await external(done.task());
  process.reset();
  co_return result;
}

bool LinuxProcessKiller::runsExecutable(qint64 pid, const QString& executable) {
  if (pid <= 0 || pid > INT_MAX) return false;
  char buf[PATH_MAX];
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return false;
  buf[n] = '\0';
  QString running = QString::fromLocal8Bit(buf);
  QString expected = QFileInfo(executable).canonicalFilePath();
  return !expected.isEmpty() && running == expected;
}

Status LinuxProcessKiller::kill(qint64 pid) {
  // 0 and negative ids address process groups: never.
  if (pid <= 0 || pid > INT_MAX) return fail("Invalid process id " + QString::number(pid));
  if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0)
    return fail("Cannot kill process " + QString::number(pid) + ": " + QString::fromLocal8Bit(std::strerror(errno)));
  return {};
}

}  // namespace kx::app
