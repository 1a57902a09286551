#include "app_services/screen_watcher.hpp"

#include <algorithm>

#include "bridge/native_lib.hpp"

namespace kx::app {

NativeMonitorWatcher::~NativeMonitorWatcher() {
  *alive_ = false;
  stop();
}

void NativeMonitorWatcher::start() {
  if (running_) return;
  running_ = true;
  scheduleNext();
}

void NativeMonitorWatcher::stop() {
  running_ = false;
  if (timer_) clock_.cancel(*timer_);
  timer_.reset();
}

void NativeMonitorWatcher::scheduleNext() {
  if (!running_) return;
  timer_ = clock_.schedule(kInterval, [this] {
    timer_.reset();
    (void)poll();
  });
}

std::optional<QString> NativeMonitorWatcher::compare(const std::vector<bridge::RenderingWindow>& before,
                                                     const std::vector<bridge::RenderingWindow>& after) {
  auto has = [](const auto& list, std::uint32_t id) {
    return std::any_of(list.begin(), list.end(), [&](const auto& w) { return w.id == id; });
  };
  for (const auto& w : after)
    if (!has(before, w.id)) return QString("display-added");
  for (const auto& w : before)
    if (!has(after, w.id)) return QString("display-removed");
  if (before != after) return QString("display-changed");
  return std::nullopt;
}

Task<void> NativeMonitorWatcher::poll() {
  auto alive = alive_;
  auto list = co_await bridge::getRenderingWindows();
  if (!*alive || !running_) co_return;
  if (list) {
    if (last_) {
      if (auto event = compare(*last_, *list)) {
        last_ = *list;
        emit screenEvent(*event);
      }
    }
    last_ = *list;
  }
  scheduleNext();
}

}  // namespace kx::app
