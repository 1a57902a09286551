#pragma once
// Notices of changed displays (a monitor or a virtual display came or went,
// or moved).
//
// The Linux watcher compares the native services library's monitor list at
// a fixed interval: the library's virtual displays change no X screen, and
// the list is what the services read anyway.
//
// Thread: the event loop's thread only.

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

#include "app_common/clock.hpp"
#include "app_common/task.hpp"
#include "bridge/records.hpp"

namespace kx::app {

class ScreenWatcher : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void start() = 0;
  virtual void stop() = 0;

 signals:
  /// "display-added", "display-removed" or "display-changed".
  void screenEvent(const QString& type);
};

class NativeMonitorWatcher final : public ScreenWatcher {
 public:
  static constexpr std::chrono::milliseconds kInterval{250};
  explicit NativeMonitorWatcher(Clock& clock) : clock_(clock) {}
  ~NativeMonitorWatcher() override;
  void start() override;
  void stop() override;

  /// The event between two monitor lists, or none when they match.
  static std::optional<QString> compare(const std::vector<bridge::RenderingWindow>& before,
                                        const std::vector<bridge::RenderingWindow>& after);

 private:
  Task<void> poll();
  void scheduleNext();

  Clock& clock_;
  bool running_ = false;
  std::optional<Clock::TimerId> timer_;
  std::optional<std::vector<bridge::RenderingWindow>> last_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx::app
