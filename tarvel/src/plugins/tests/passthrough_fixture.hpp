#pragma once
// Test support for the passthrough plugin: a log recorder, a camera whose
// frames wait behind a gate, and the resources the renderer's start-up
// gives the plugin (command line, settings in a temp storage folder, the
// main camera).

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "camera_capture/synthetic_backend.hpp"
#include "common_qor/storage_manager.hpp"
#include "data/hand_tracking_settings.hpp"
#include "engine/app.hpp"
#include "plugins/passthrough.hpp"

namespace tarvel::plugins::testing {

namespace cc = kx::camera_capture;
using namespace std::chrono_literals;

/// Polls `done` until it holds or `limit` passes.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

/// Keeps every log line ("<target>: <message>") written while it lives.
class LogRecorder {
 public:
  LogRecorder() {
    kx::log::set_filter(kx::log::Filter::parse("info"));
    kx::log::set_formatter([](kx::log::Level, std::string_view target, std::string_view message, std::string& out) {
      out = std::string(target) + ": " + std::string(message);
    });
    kx::log::set_sink([this](std::string_view line) {
      if (line.ends_with('\n')) line.remove_suffix(1);
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogRecorder() {
    kx::log::set_sink([](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); });
    kx::log::set_formatter(kx::log::default_format);
  }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  /// Lines equal to `line`.
  int count(const std::string& line) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const std::string& l : lines_) n += l == line ? 1 : 0;
    return n;
  }
  bool has(const std::string& line) const { return count(line) > 0; }
  bool wait_for(const std::string& line) const {
    return eventually([&] { return has(line); });
  }
  /// Lines that contain `part`.
  int containing(const std::string& part) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const std::string& l : lines_) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  std::string all() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const std::string& l : lines_) out += l + "\n";
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;  // guarded by mutex_
};

/// One camera whose frames (8 x 8 BGRA, the left half white) come only once
/// the gate is open; until then every read waits its whole time-out, as a
/// camera that stays silent does.
class GatedBackend final : public cc::CameraBackend {
 public:
  void open_gate() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  int open_streams() const { return open_streams_.load(); }
  /// Reads waiting for the gate now.
  int waiting_reads() const { return waiting_reads_.load(); }

  tl::expected<std::vector<cc::CameraDeviceInfo>, cc::CameraError> list_devices() override {
    return std::vector<cc::CameraDeviceInfo>{{"Gated Camera", "gated:0", "Test"}};
  }
  tl::expected<cc::OpenedDevice, cc::CameraError> open(const std::string&, cc::CameraConfig) override {
    cc::OpenedDevice opened;
    opened.stream = std::make_unique<Stream>(*this);
    return opened;
  }

 private:
  class Stream final : public cc::CameraStream {
   public:
    explicit Stream(GatedBackend& owner) : owner_(owner), bytes_(cc::SyntheticBackend::frame_bytes(cc::kBGRA, 8, 8)) {
      ++owner_.open_streams_;
    }
    ~Stream() override { --owner_.open_streams_; }
    tl::expected<void, cc::CameraError> start() override { return {}; }
    tl::expected<void, cc::CameraError> stop() override { return {}; }
    tl::expected<cc::Frame, cc::CameraError> next_frame(std::chrono::milliseconds timeout) override {
      std::unique_lock lock(owner_.mutex_);
      ++owner_.waiting_reads_;
      const bool open = owner_.changed_.wait_for(lock, timeout, [&] { return owner_.open_; });
      --owner_.waiting_reads_;
      if (!open) return tl::unexpected(cc::CameraError::io("Timed out waiting for a frame"));
      lock.unlock();
      std::this_thread::sleep_for(5ms);  // the camera's frame rate
      return cc::Frame{cc::PixelFormat::of(cc::kBGRA), bytes_, 8, 8};
    }

   private:
    GatedBackend& owner_;
    const std::vector<std::uint8_t> bytes_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;  // guarded by mutex_
  std::atomic<int> open_streams_{0};
  std::atomic<int> waiting_reads_{0};
};

inline cc::SyntheticDevice synthetic_camera(std::string id, std::string name, std::uint32_t width = 64,
                                            std::uint32_t height = 48, cc::FourCC format = cc::kNV12) {
  cc::SyntheticDevice d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.format = format;
  d.sizes = {{width, height}};
  d.frame_period = 5ms;
  return d;
}

/// A temp storage folder (XDG_CONFIG_HOME) that goes with the object.
struct TempConfigHome {
  std::filesystem::path dir;
  TempConfigHome() {
    std::string templ = (std::filesystem::temp_directory_path() / "tarvel-passthrough-XXXXXX").string();
    dir = mkdtemp(templ.data());
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  ~TempConfigHome() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

/// What the renderer's start-up gives the plugin: the command line, the two
/// settings values (as `settings` leaves them before the start) and
/// `AppState` naming `camera` as the main camera.
inline void insert_start_resources(kx::engine::App& app, const data::ZiVivazArgs& args, kx::engine::Entity camera,
                                   const std::function<void(kx::tarvel::data::AppSettings&)>& settings = {}) {
  auto app_settings = kx::storage_manager::create_persistent("app_settings", kx::tarvel::data::AppSettings{});
  if (settings) (void)app_settings.update(settings);
  app.insert_resource(std::move(app_settings));
  app.insert_resource(
      kx::storage_manager::create_persistent("hand_tracking_settings", kx::tarvel::data::HandTrackingSettings{}));
  app.insert_resource(args);
  AppState state;
  state.camera_entity = camera;
  app.insert_resource(state);
}

inline data::ZiVivazArgs passthrough_args(bool passthrough_mode, bool hand_tracking,
                                          std::optional<std::uint32_t> camera_id = std::nullopt) {
  data::ZiVivazArgs args;
  args.passthrough_mode = passthrough_mode;
  args.hand_tracking = hand_tracking;
  args.passthrough_camera_id = camera_id;
  return args;
}

}  // namespace tarvel::plugins::testing
