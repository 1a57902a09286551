#pragma once
// The operating-system facilities game mode starts programs and opens
// things with, behind small interfaces so that tests can record the calls.
// Programs always get an argument vector; nothing goes through a shell.
//
// Thread: the UI thread.

#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

#include "app_common/result.hpp"
#include "app_common/task.hpp"

namespace kx::game_mode {

struct ProgramResult {
  int exitCode = 0;
  QString standardOutput;
  QString standardError;
};

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  /// Runs a program to its end; an error when it cannot be started or crashes.
  virtual app::Task<app::Result<ProgramResult>> run(QString program, QStringList arguments) = 0;
  /// The full path of a program found in PATH, or empty.
  virtual QString find(const QString& program) const = 0;
};

/// Programs through QProcess, each run in its own process object.
class QProcessRunner final : public ProgramRunner {
 public:
  app::Task<app::Result<ProgramResult>> run(QString program, QStringList arguments) override;
  QString find(const QString& program) const override;
};

}  // namespace kx::game_mode
