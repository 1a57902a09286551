#pragma once
// Shared pieces of the bridge tests: a temporary storage folder, a clock
// the test moves, a scripted driver and an event drain.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ar_bridge/fusion_state.hpp"
#include "ar_drivers/glasses_driver.hpp"

namespace kx::ar_bridge::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("kx_ar_bridge_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.native(); }
  std::string read(const std::string& file) const {
    std::ifstream in(path_ / file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void write(const std::string& file, const std::string& text) const {
    std::ofstream(path_ / file, std::ios::binary) << text;
  }
  bool exists(const std::string& file) const { return std::filesystem::exists(path_ / file); }

 private:
  std::filesystem::path path_;
};

/// Milliseconds the test sets by hand.
struct ManualClock {
  std::shared_ptr<std::atomic<std::uint64_t>> now = std::make_shared<std::atomic<std::uint64_t>>(1'000'000);
  MillisClock fn() const {
    return [n = now] { return n->load(); };
  }
  void advance(std::uint64_t ms) { *now += ms; }
};

/// What a scripted driver reads and what it was asked to do.
struct DriverScript {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<kx::ar_drivers::GlassesResult<kx::ar_drivers::GlassesEvent>> results;  // guarded by mutex
  std::vector<kx::ar_drivers::PoseReset> resets;                                   // guarded by mutex
  bool destroyed = false;                                                          // guarded by mutex

  void push(kx::ar_drivers::GlassesResult<kx::ar_drivers::GlassesEvent> r) {
    {
      std::lock_guard lock(mutex);
      results.push_back(std::move(r));
    }
    cv.notify_all();
  }
};

class ScriptedDriver final : public kx::ar_drivers::GlassesDriver {
 public:
  ScriptedDriver(std::shared_ptr<DriverScript> script, std::string name, std::string serial,
                 std::optional<float> pitch = std::nullopt)
      : script_(std::move(script)), name_(std::move(name)), serial_(std::move(serial)), pitch_(pitch) {}
  ~ScriptedDriver() override {
    std::lock_guard lock(script_->mutex);
    script_->destroyed = true;
  }

  kx::ar_drivers::GlassesResult<kx::ar_drivers::GlassesEvent> read_event() override {
    std::unique_lock lock(script_->mutex);
    // A short read wait, as a device with nothing to say.
    if (!script_->cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return !script_->results.empty(); }))
      return tl::unexpected(kx::ar_drivers::GlassesError::packet_timeout());
    auto r = std::move(script_->results.front());
    script_->results.pop_front();
    return r;
  }
  kx::ar_drivers::GlassesResult<std::string> serial() override { return serial_; }
  std::string_view name() const override { return name_; }
  void reset_pose(const kx::ar_drivers::PoseReset& reset) override {
    std::lock_guard lock(script_->mutex);
    script_->resets.push_back(reset);
  }
  std::optional<float> pitch_adjustment() const override { return pitch_; }

 private:
  std::shared_ptr<DriverScript> script_;
  std::string name_;
  std::string serial_;
  std::optional<float> pitch_;
};

inline kx::ar_drivers::glasses_event::ImuSample imu(std::uint64_t t_us, glm::vec3 gyro = glm::vec3(0.0f),
                                                    glm::vec3 accel = glm::vec3(0.0f, 0.0f, 1.0f)) {
  kx::ar_drivers::glasses_event::ImuSample s;
  s.timestamp = t_us;
  s.gyroscope = gyro;
  s.accelerometer = accel;
  return s;
}

}  // namespace kx::ar_bridge::testing
