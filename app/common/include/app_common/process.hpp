#pragma once
// Child processes and process control, behind interfaces so that tests can
// stand in for them.
//
// Programs are always started directly with an argument vector; no shell
// ever sees an argument. They inherit the standard streams and nothing else
// of this process.
//
// Thread: the event loop's thread only; output and exit arrive as signals on
// that loop.

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "app_common/result.hpp"
#include "app_common/task.hpp"

namespace kx::app {

/// A running child process. Exit is reported once.
class ChildProcess : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual qint64 pid() const = 0;
  /// Ends the process at once (SIGKILL); its exit is reported as usual.
  virtual void kill() = 0;
  virtual bool running() const = 0;

 signals:
  void standardOutput(const QByteArray& chunk);
  void standardError(const QByteArray& chunk);
  /// The exit code; a process ended by a signal reports minus the signal
  /// number.
  void exited(int exitCode);
};

struct ProcessOutput {
  int exitCode = 0;
  QByteArray standardOutput;
  QByteArray standardError;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  /// Starts `program` with the inherited environment in `workingFolder`;
  /// completes once the process runs, or with the reason it cannot.
  virtual Task<Result<std::shared_ptr<ChildProcess>>> start(const QString& program, const QStringList& arguments,
                                                           const QString& workingFolder) = 0;
  /// Runs `program` to its end and collects its output.
  virtual Task<Result<ProcessOutput>> run(const QString& program, const QStringList& arguments) = 0;
};

/// Lets `process` start its program with only the standard streams open:
/// what this process opened stays here.
void inheritOnlyStandardStreams(QProcess& process);

/// Starts `program` on its own (it outlives this process), with only the
/// standard streams inherited; false when it cannot start.
bool startDetached(const QString& program, const QStringList& arguments);

/// A child's output stream as lines of UTF-8 text: each line when its line
/// break arrives (without it, or a carriage return before it), the rest
/// when the stream ends. A line longer than kMaxLine bytes is cut there.
class OutputLines {
 public:
  static constexpr qsizetype kMaxLine = 64 * 1024;
  QStringList add(const QByteArray& chunk);
  /// What came after the last line break, if anything.
  std::optional<QString> finish();

 private:
  QByteArray pending_;
};

/// QProcess.
class QtProcessRunner final : public ProcessRunner {
 public:
  Task<Result<std::shared_ptr<ChildProcess>>> start(const QString& program, const QStringList& arguments,
                                                   const QString& workingFolder) override;
  Task<Result<ProcessOutput>> run(const QString& program, const QStringList& arguments) override;
};

/// Processes that this application did not start (a renderer left over
/// from an earlier run).
class ProcessKiller {
 public:
  virtual ~ProcessKiller() = default;
  /// True when process `pid` runs the program file `executable`.
  virtual bool runsExecutable(qint64 pid, const QString& executable) = 0;
  virtual Status kill(qint64 pid) = 0;
};

/// /proc/<pid>/exe and SIGKILL.
class LinuxProcessKiller final : public ProcessKiller {
 public:
  bool runsExecutable(qint64 pid, const QString& executable) override;
  Status kill(qint64 pid) override;
};

}  // namespace kx::app
