#pragma once
// Delivers the native library's replies on the Qt event loop of the thread
// that created the executor.

#include <QObject>

#include "bridge/executor.hpp"

namespace kx::app {

class QtExecutor final : public bridge::Executor {
 public:
  /// Thread: any.
  void post(std::function<void()> task) override {
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
  }

  /// The process's executor for the bridge (created on first use, on the
  /// event loop's thread; never destroyed, as the library posts to it until
  /// the process ends).
  static QtExecutor& instance() {
    static auto* e = new QtExecutor();
    return *e;
  }

 private:
  QObject context_;
};

}  // namespace kx::app
