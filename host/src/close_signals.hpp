#pragma once
// The console's and the session's requests to end: SIGTERM (a logout, a
// service manager, `kill`), SIGINT (Ctrl+C) and SIGHUP (the terminal went
// away) arrive as a Qt signal on the event loop, so that the program can run
// its close sequence instead of dying where it stands.
//
// While a `CloseSignals` lives, the three signals are caught; the handler
// only writes the signal's number to a pipe that the event loop watches.
// The previous dispositions come back when it is destroyed. One instance
// per process.

#include <QObject>

class QSocketNotifier;

namespace kx::host {

class CloseSignals final : public QObject {
  Q_OBJECT

 public:
  /// Errors leave the default dispositions in place and are logged.
  CloseSignals();
  ~CloseSignals() override;
  CloseSignals(const CloseSignals&) = delete;
  CloseSignals& operator=(const CloseSignals&) = delete;

 signals:
  /// One of the signals arrived (its number), on the event loop's thread.
  void received(int signal);

 private:
  void drain();

  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  bool installed_ = false;
};

}  // namespace kx::host
