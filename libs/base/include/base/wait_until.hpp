#pragma once
// Polls a condition until it holds or a deadline passes. For tests and
// tools that watch another thread or process: the limit is a generous
// bound on something sure to happen, not a timing.

#include <chrono>
#include <thread>

namespace kx {

/// `every`: how often the condition is checked (more than a millisecond
/// where a check costs something, such as reading a window back).
template <class F>
bool wait_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds every = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace kx
