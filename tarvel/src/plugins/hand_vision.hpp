#pragma once
// The hand camera and the hand detector as the passthrough worker threads
// use them (the `Vision` of passthrough_workers.hpp): the camera is chosen
// and opened over the camera library's back end, frames are BGR
// `camera_capture::Mat`s, and the detector runs the two hand networks.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "camera_capture/camera.hpp"
#include "hand_detection/camera.hpp"
#include "hand_detection/detector.hpp"
#include "passthrough/passthrough_shared.hpp"

namespace tarvel::plugins {

struct HandVision {
  using Hand = kx::hand_detection::DetectedHand;
  using Camera = kx::hand_detection::camera::HandCamera;
  using Detector = kx::hand_detection::HandDetector;
  using Mat = kx::camera_capture::Mat;

  /// The cameras' back end (V4L2 in the renderer; synthetic cameras in
  /// tests).
  std::shared_ptr<kx::camera_capture::CameraBackend> camera_backend = kx::camera_capture::default_backend();
  kx::camera_capture::CameraOptions camera_options{};

  /// Picks and opens the camera for a device text (an index, "video<n>",
  /// "usb", ...); a raised `stop` cuts the opening short. Errors: "no camera
  /// opened for device <text>; try another index or `usb`".
  tl::expected<Camera, std::string> open_hand_camera(const std::string& device,
                                                     std::shared_ptr<const std::atomic<bool>> stop) const;
  static tl::expected<bool, std::string> read_frame(Camera& camera, Mat& frame);
  static void adjust_brightness(Mat& frame, float scale, float bias);
  static std::vector<std::uint8_t> bgr_to_rgba(const Mat& frame);
  static void copy_frame(Mat& dst, const Mat& src);
  /// Builds the detector (loads both networks).
  static tl::expected<Detector, std::string> new_hand_detector(const kx::passthrough::DetectorThresholds& thresholds);
  static tl::expected<std::vector<Hand>, std::string> detect_hands(Detector& detector, const Mat& frame);
  /// Writes new thresholds into the live detector; it is not rebuilt.
  static void update_detector(Detector& detector, const kx::passthrough::DetectorThresholds& thresholds);
};

}  // namespace tarvel::plugins
