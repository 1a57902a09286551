#pragma once
// Input simulation: moves the system pointer as if a mouse had moved.
//
// XTestInputSim is the Linux implementation (the XTest extension of the X
// server named by $DISPLAY); RecordingInputSim is the test fake, which only
// records what it was asked to do.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace kx::platform {

class InputSim {
 public:
  virtual ~InputSim() = default;
  /// Moves the pointer by (dx, dy) pixels from where it is now.
  virtual tl::expected<void, std::string> move_mouse_relative(int dx, int dy) = 0;
};

/// Pointer moves through the XTest extension.
/// Thread: the calls are serialised internally.
class XTestInputSim final : public InputSim {
 public:
  /// Errors: no X display can be opened, or the server lacks XTest.
  static tl::expected<std::unique_ptr<XTestInputSim>, std::string> create();
  ~XTestInputSim() override;
  tl::expected<void, std::string> move_mouse_relative(int dx, int dy) override;

 private:
  explicit XTestInputSim(void* display) : display_(display) {}
  std::mutex mutex_;
  void* display_;  // Display*, guarded by mutex_
};

/// Test fake: records every move.
class RecordingInputSim final : public InputSim {
 public:
  tl::expected<void, std::string> move_mouse_relative(int dx, int dy) override {
    std::lock_guard lock(mutex_);
    moves_.emplace_back(dx, dy);
    return {};
  }
  std::vector<std::pair<int, int>> moves() const {
    std::lock_guard lock(mutex_);
    return moves_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<int, int>> moves_;  // guarded by mutex_
};

}  // namespace kx::platform
