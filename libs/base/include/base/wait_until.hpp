#pragma once
// Polls a condition until it holds or a deadline passes. For tests and
// tools that watch another thread or process: the limit is a generous
// bound on something sure to happen, not a timing.

#include <chrono>
#include <thread>

namespace kx {

template <class F>
bool wait_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kx
