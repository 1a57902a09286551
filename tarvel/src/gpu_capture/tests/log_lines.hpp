#pragma once
// Collects the capture side's log lines for a test and lets it wait for one.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.hpp"

namespace kx::tarvel::gpu_capture::testing {

class LogLines {
 public:
  LogLines() {
    log::set_filter(log::Filter::parse("info"));
    log::set_sink([this](std::string_view line) {
      {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
      }
      changed_.notify_all();
    });
  }
  ~LogLines() {
    log::set_sink([](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); });
    log::set_filter(log::Filter::parse("error"));
  }

  std::size_t count(const std::string& part) const {
    std::lock_guard lock(mutex_);
    return count_locked(part);
  }
  /// Waits until `n` lines contain `part`; false after `timeout`.
  bool wait_for(const std::string& part, std::size_t n = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return count_locked(part) >= n; });
  }
  std::string all() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& l : lines_) out += l;
    return out;
  }

 private:
  std::size_t count_locked(const std::string& part) const {
    std::size_t n = 0;
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;  // guarded by mutex_
};

}  // namespace kx::tarvel::gpu_capture::testing
