#pragma once
// The passthrough camera thread and hand detector thread, and the worker set
// one start produces.
//
// The camera thread ("passthrough-camera") opens the chosen camera, reads
// frame after frame, applies the brightness pair, puts an RGBA copy into the
// set's `image` slot and, with hand tracking on and enabled, a BGR copy into
// the detector's input slot. The detector thread
// ("passthrough-hand-detect") builds the detector, then runs it on the
// newest input frame and replaces `results`. Nothing queues: each slot holds
// the newest value only.
//
// The hand-detection library comes in through `Vision`, a copyable type
// with these members (the hand camera's and detector's operations; each
// thread calls them on its own copy of the `Vision` value given to the
// start, so they may be static or not):
//
//   using Hand; using Camera; using Detector;
//   tl::expected<Camera, std::string> open_hand_camera(const std::string& device,
//                                                      std::shared_ptr<const std::atomic<bool>> stop);
//       // Camera has members index, width, height (std::uint32_t)
//   tl::expected<bool, std::string> read_frame(Camera&, camera_capture::Mat&);
//   void adjust_brightness(camera_capture::Mat&, float scale, float bias);
//   std::vector<std::uint8_t> bgr_to_rgba(const camera_capture::Mat&);
//   void copy_frame(camera_capture::Mat& dst, const camera_capture::Mat& src);
//   tl::expected<Detector, std::string> new_hand_detector(const DetectorThresholds&);
//   tl::expected<std::vector<Hand>, std::string> detect_hands(Detector&, const camera_capture::Mat&);
//   void update_detector(Detector&, const DetectorThresholds&);  // in place, no rebuild
//
// Ownership: the worker set owns both threads. `stop_workers` raises the
// stop flag and returns at once; the threads end after their current pass
// (a frame read is bounded by the camera library). The set joins them when
// it is destroyed or `join`ed, so a caller that must not wait keeps stopped
// sets in `RetiredWorkers` until they have finished.

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "camera_capture/mat.hpp"
#include "passthrough/passthrough_shared.hpp"

namespace kx::passthrough {

inline constexpr std::string_view kLogPassthrough = "tarvel::plugins::passthrough";
inline constexpr std::string_view kLogHandTracking = "tarvel::plugins::passthrough_hand_tracking";

/// The camera choice as the hand camera takes it: the uid when there is one
/// (also when empty), else the id in decimal, else "usb".
std::string device_text(const std::optional<std::string>& camera_uid, std::optional<std::uint32_t> camera_id);

/// The detector's input: the newest BGR frame not taken yet.
using DetectorInput = SharedSlot<std::optional<camera_capture::Mat>>;

/// One start's threads and the slots only they share with the engine.
class PassthroughWorkers {
 public:
  PassthroughWorkers(SharedSlot<std::optional<PassthroughFrame>> image, SharedFlag stop);
  PassthroughWorkers(const PassthroughWorkers&) = delete;
  PassthroughWorkers& operator=(const PassthroughWorkers&) = delete;
  /// Stops the threads and waits for them.
  ~PassthroughWorkers();

  /// The newest camera image; the engine takes it out.
  const SharedSlot<std::optional<PassthroughFrame>>& image() const { return image_; }

  /// Raises the stop flag; the threads end by themselves. Does not wait.
  /// Calling it again does nothing more.
  void stop_workers();
  /// True when both threads have ended.
  bool finished() const;
  /// Stops the threads and waits until they have ended.
  void join();
  bool has_detector_thread() const { return detector_thread_.joinable(); }

  // Used by start_passthrough_workers.
  void adopt(std::thread camera, std::shared_ptr<std::atomic<bool>> camera_done, std::thread detector,
             std::shared_ptr<std::atomic<bool>> detector_done);

 private:
  SharedSlot<std::optional<PassthroughFrame>> image_;
  SharedFlag stop_;
  std::shared_ptr<std::atomic<bool>> camera_done_;
  std::shared_ptr<std::atomic<bool>> detector_done_;
  std::thread camera_thread_;
  std::thread detector_thread_;
};

/// Stopped worker sets that may still be finishing their last pass. The
/// engine side puts a replaced set here, calls `collect` now and then (it
/// never waits) and destroys this before the render device goes, which
/// joins what is left.
class RetiredWorkers {
 public:
  void retire(std::unique_ptr<PassthroughWorkers> workers);
  /// Drops the sets whose threads have ended. Never waits.
  void collect();
  std::size_t size() const { return sets_.size(); }

 private:
  std::vector<std::unique_ptr<PassthroughWorkers>> sets_;
};

namespace detail {

// Marks a thread's end for `finished`.
struct DoneMark {
  std::shared_ptr<std::atomic<bool>> done;
  ~DoneMark() { done->store(true); }
};

template <class Vision>
void camera_thread(Vision vision, std::string device, SharedSlot<std::optional<PassthroughFrame>> image,
                   DetectorInput input, SharedFlag stop, SharedFlag enabled, SharedSlot<HandDetectorSettings> settings,
                   bool hand_tracking) {
  auto opened = vision.open_hand_camera(device, std::shared_ptr<const std::atomic<bool>>(stop));
  if (!opened) {
    // An opening cut short by the stop is no failure of the camera.
    if (stop->load()) return;
    KX_ERROR(kLogPassthrough, "Passthrough capture thread failed to open camera for requested device {}", device);
    return;
  }
  typename Vision::Camera camera = std::move(*opened);
  KX_INFO(kLogPassthrough, "Passthrough camera stream opened on index {} ({}x{})", camera.index, camera.width,
          camera.height);
  camera_capture::Mat frame;
  while (!stop->load()) {
    auto got = vision.read_frame(camera, frame);
    if (!got) {
      // Errors are not logged; a camera that fails at once is not hammered.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (!*got || frame.data.empty() || frame.rows < 1 || frame.cols < 1) continue;
    if (hand_tracking) {
      float scale = 1.0f, bias = 0.0f;
      settings->with([&](const HandDetectorSettings& s) {
        scale = s.brightness_scale;
        bias = s.brightness_bias;
      });
      vision.adjust_brightness(frame, scale, bias);
    }
    PassthroughFrame shown{vision.bgr_to_rgba(frame), static_cast<std::uint32_t>(frame.cols),
                           static_cast<std::uint32_t>(frame.rows)};
    image->with([&](std::optional<PassthroughFrame>& slot) { slot = std::move(shown); });
    if (hand_tracking && enabled->load()) {
      camera_capture::Mat copy;
      vision.copy_frame(copy, frame);
      input->with([&](std::optional<camera_capture::Mat>& slot) { slot = std::move(copy); });
    }
  }
}

template <class Vision>
void hand_detector_thread(Vision vision, DetectorInput input,
                          SharedSlot<HandDetectionResults<typename Vision::Hand>> results, SharedFlag stop,
                          SharedFlag enabled, SharedSlot<HandDetectorSettings> settings, SharedFlag ready) {
  using namespace std::chrono_literals;
  HandDetectorSettings seen;  // the defaults when the slot is poisoned
  settings->with([&](const HandDetectorSettings& s) { seen = s; });
  auto built = vision.new_hand_detector(DetectorThresholds::from(seen));
  if (!built) {
    KX_ERROR(kLogHandTracking, "Passthrough hand tracking: failed to init detector: {}", built.error());
    return;
  }
  typename Vision::Detector detector = std::move(*built);
  ready->store(true);
  KX_INFO(kLogHandTracking, "Passthrough hand detector ready");

  while (!stop->load()) {
    if (!enabled->load()) {
      results->with([](HandDetectionResults<typename Vision::Hand>& r) {
        if (!r.hands.empty()) r = {};
      });
      input->with([](std::optional<camera_capture::Mat>& slot) { slot.reset(); });
      std::this_thread::sleep_for(16ms);
      continue;
    }
    settings->with([&](const HandDetectorSettings& s) {
      if (s.same_as(seen)) return;
      vision.update_detector(detector, DetectorThresholds::from(s));
      seen = s;
    });
    std::optional<camera_capture::Mat> frame;
    if (!input->with([&](std::optional<camera_capture::Mat>& slot) { frame = std::exchange(slot, std::nullopt); })) {
      break;  // the input slot is poisoned
    }
    if (!frame) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    if (frame->data.empty() || frame->rows < 1 || frame->cols < 1) continue;
    auto hands = vision.detect_hands(detector, *frame);
    if (!hands) {
      KX_WARN(kLogHandTracking, "Passthrough hand detection failed: {}", hands.error());
      continue;
    }
    HandDetectionResults<typename Vision::Hand> fresh{std::move(*hands), static_cast<std::uint32_t>(frame->cols),
                                                      static_cast<std::uint32_t>(frame->rows)};
    results->with([&](HandDetectionResults<typename Vision::Hand>& r) { r = std::move(fresh); });
  }
}

// A thread body that ends quietly on a failure inside the vision code: the
// thread unwinds, holds no slot lock by then, and the other thread goes on.
template <class Body>
void guarded(const char* name, std::shared_ptr<std::atomic<bool>> done, Body body) {
  DoneMark mark{std::move(done)};
  set_thread_name(name);
  try {
    body();
  } catch (const std::exception& e) {
    KX_ERROR(kLogPassthrough, "{} ended: {}", name, e.what());
  } catch (...) {
    KX_ERROR(kLogPassthrough, "{} ended", name);
  }
}

}  // namespace detail

/// Starts one worker set: with `hand_tracking` the detector thread (when it
/// cannot be started the set goes on without it and `ready` stays false),
/// then the camera thread. Each thread works with a copy of `vision`. None
/// when the camera thread cannot be started.
template <class Vision>
std::unique_ptr<PassthroughWorkers> start_passthrough_workers(
    const std::optional<std::string>& camera_uid, std::optional<std::uint32_t> camera_id,
    const PassthroughHandTrackingChannels<typename Vision::Hand>& channels, bool hand_tracking,
    const Vision& vision = Vision{}) {
  const std::string device = device_text(camera_uid, camera_id);
  auto image = make_slot<std::optional<PassthroughFrame>>();
  SharedFlag stop = make_flag(false);
  DetectorInput input = make_slot<std::optional<camera_capture::Mat>>();

  std::thread detector;
  auto detector_done = std::make_shared<std::atomic<bool>>(true);
  if (hand_tracking) {
    channels.ready->store(false);
    detector_done->store(false);
    try {
      detector = std::thread([vision, input, results = channels.results, stop, enabled = channels.enabled,
                              settings = channels.settings, ready = channels.ready, detector_done] {
        detail::guarded("passthrough-hand-detect", detector_done, [&] {
          detail::hand_detector_thread<Vision>(vision, input, results, stop, enabled, settings, ready);
        });
        // A detector that could not be built (an error, or the networks
        // threw) is finished loading too: the loading label must not wait
        // for it forever.
        ready->store(true);
      });
    } catch (const std::system_error&) {
      detector_done->store(true);
    }
  } else {
    channels.ready->store(true);
  }

  auto camera_done = std::make_shared<std::atomic<bool>>(false);
  std::thread camera;
  try {
    camera = std::thread([vision, device, image, input, stop, enabled = channels.enabled,
                          settings = channels.settings, hand_tracking, camera_done] {
      detail::guarded("passthrough-camera", camera_done, [&] {
        detail::camera_thread<Vision>(vision, device, image, input, stop, enabled, settings, hand_tracking);
      });
    });
  } catch (const std::system_error&) {
    stop->store(true);
    if (detector.joinable()) detector.join();
    return nullptr;
  }
  auto workers = std::make_unique<PassthroughWorkers>(image, stop);
  workers->adopt(std::move(camera), std::move(camera_done), std::move(detector), std::move(detector_done));
  return workers;
}

}  // namespace kx::passthrough
