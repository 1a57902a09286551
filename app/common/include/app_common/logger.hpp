#pragma once
// The control application's log file "kelmoxr.log".
//
// initLogger opens the file once per run (truncating it) in the folder it is
// given, or in the user's documents folder; until then, and for the whole
// run when that fails, logInfo, logDebug and logError write nothing.
//
// Record layout (line feeds only):
//   information, debug   "03-03 12:05:09 text"; further lines of the text
//                        follow without a time stamp
//   error                the error's text, line by line; at most four lines
//                        of the call stack ("#0   frame"); then
//                        "03-03 12:05:09 [ERROR] "
//
// Thread: the event loop's thread only.

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "app_common/process.hpp"
#include "app_common/result.hpp"

namespace kx::app {

class LoggerService {
 public:
  struct Hooks {
    /// Local time of a record.
    std::function<QDateTime()> now;
    /// Frames of the current call stack, innermost first, as text.
    std::function<QStringList()> stack;
    /// The user's documents folder, when it can be found.
    std::function<std::optional<QString>()> documents;
  };

  static constexpr const char* kFileName = "kelmoxr.log";

  LoggerService();
  explicit LoggerService(Hooks hooks);
  ~LoggerService();

  /// The process's logger.
  static LoggerService& instance();

  void init(const std::optional<QString>& folder);
  void info(const QString& text);
  void debug(const QString& text);
  void error(const QString& errorText);

  bool isActive() const { return file_ != nullptr; }
  const std::optional<QString>& logFolder() const { return folder_; }
  QString logFilePath() const;

  /// "03-03 12:05:09": day-month hours:minutes:seconds.
  static QString timeStamp(const QDateTime& t);
  /// The stack lines of an error record: empty lines and frames of the
  /// logging facility dropped, the first four kept, each "#i   frame".
  static QStringList stackLines(const QStringList& frames);
  /// The current call stack through the C library's backtrace.
  static QStringList captureStack();

 private:
  void write(const QStringList& lines);

  Hooks hooks_;
  std::optional<QString> folder_;
  std::unique_ptr<QFile> file_;
};

void initLogger(const std::optional<QString>& folder);
void logInfo(const QString& text);
void logDebug(const QString& text);
void logError(const QString& errorText);
void logError(const AppError& error);
/// Asks the system to show the log folder in its file browser; failures are
/// ignored.
Task<void> openLogDirectory(ProcessRunner& runner);

}  // namespace kx::app
