#include "app_common/logger.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <QDir>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

#include "platform/paths.hpp"

namespace kx::app {

namespace {

std::optional<QString> defaultDocuments() {
  auto d = platform::documents_dir();
  if (!d) return std::nullopt;
  return QString::fromStdString(d->string());
}

QString demangledFrame(const char* symbol) {
  // "module(mangled+0x1f) [0xaddr]"
  QString text = QString::fromLocal8Bit(symbol);
  const char* open = std::strchr(symbol, '(');
  const char* plus = open ? std::strchr(open, '+') : nullptr;
  if (!open || !plus || plus == open + 1) return text;
  std::string mangled(open + 1, plus);
  int status = 0;
  char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !name) return text;
  QString module = QString::fromLocal8Bit(symbol, static_cast<int>(open - symbol));
  QString out = QString::fromLocal8Bit(name) + " (" + module + ")";
  std::free(name);
  return out;
}

bool isLoggingFrame(const QString& frame) {
  return frame.contains("LoggerService") || frame.contains("kx::app::logError") ||
         frame.contains("kx::app::logInfo") || frame.contains("kx::app::logDebug");
}

}  // namespace

LoggerService::LoggerService()
    : LoggerService(Hooks{[] { return QDateTime::currentDateTime(); }, &LoggerService::captureStack,
                          &defaultDocuments}) {}

LoggerService::LoggerService(Hooks hooks) : hooks_(std::move(hooks)) {}

LoggerService::~LoggerService() = default;

LoggerService& LoggerService::instance() {
  // Never destroyed: records may come until the process ends.
  static auto* logger = new LoggerService();
  return *logger;
}

QString LoggerService::logFilePath() const { return folder_ ? *folder_ + "/" + kFileName : QString(); }

void LoggerService::init(const std::optional<QString>& folder) {
  file_.reset();
  folder_ = folder;
  if (!folder_) folder_ = hooks_.documents ? hooks_.documents() : std::nullopt;
  if (!folder_ || folder_->isEmpty()) return;
  if (!QDir().mkpath(*folder_)) return;
  auto f = std::make_unique<QFile>(logFilePath());
  if (!f->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return;
  file_ = std::move(f);
}

QString LoggerService::timeStamp(const QDateTime& t) { return t.toString("dd-MM HH:mm:ss"); }

QStringList LoggerService::stackLines(const QStringList& frames) {
  static const QRegularExpression mark("#\\d+\\s*");
  QStringList out;
  for (const auto& frame : frames) {
    if (frame.trimmed().isEmpty() || isLoggingFrame(frame)) continue;
    if (out.size() == 4) break;
    QString text = frame;
    auto m = mark.match(text);
    if (m.hasMatch()) text.remove(m.capturedStart(), m.capturedLength());
    out.push_back("#" + QString::number(out.size()) + "   " + text);
  }
  return out;
}

QStringList LoggerService::captureStack() {
  void* frames[32];
  int n = backtrace(frames, 32);
  char** symbols = backtrace_symbols(frames, n);
  QStringList out;
  if (!symbols) return out;
  for (int i = 0; i < n; ++i) out.push_back(demangledFrame(symbols[i]));
  std::free(symbols);
  return out;
}

void LoggerService::info(const QString& text) {
  if (!file_) return;
  write((timeStamp(hooks_.now()) + " " + text).split('\n'));
}

void LoggerService::debug(const QString& text) { info(text); }

void LoggerService::error(const QString& errorText) {
  if (!file_) return;
  QStringList lines = errorText.split('\n');
  lines += stackLines(hooks_.stack ? hooks_.stack() : QStringList{});
  lines.push_back(timeStamp(hooks_.now()) + " [ERROR] ");
  write(lines);
}

void LoggerService::write(const QStringList& lines) {
  QByteArray bytes = lines.join('\n').toUtf8();
  bytes.push_back('\n');
  if (file_->write(bytes) != bytes.size() || !file_->flush()) {
    std::fprintf(stderr, "Writing to the log failed: %s\n", qPrintable(file_->errorString()));
    for (const auto& frame : captureStack()) std::fprintf(stderr, "%s\n", qPrintable(frame));
  }
}

void initLogger(const std::optional<QString>& folder) { LoggerService::instance().init(folder); }
void logInfo(const QString& text) { LoggerService::instance().info(text); }
void logDebug(const QString& text) { LoggerService::instance().debug(text); }
void logError(const QString& errorText) { LoggerService::instance().error(errorText); }
void logError(const AppError& error) { LoggerService::instance().error(error.text()); }

Task<void> openLogDirectory(ProcessRunner& runner) {
  const QString opener = "xdg-open";
  const QStringList args{LoggerService::instance().logFolder().value_or(QString())};
  (void)co_await runner.run(opener, args);
}

}  // namespace kx::app
