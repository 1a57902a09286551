#include "plugins/hand_vision.hpp"

#include "hand_detection/camera_capture_system.hpp"
#include "hand_detection/image.hpp"

namespace tarvel::plugins {

namespace hd = kx::hand_detection;

tl::expected<HandVision::Camera, std::string> HandVision::open_hand_camera(
    const std::string& device, std::shared_ptr<const std::atomic<bool>> stop) const {
  hd::camera::CameraCaptureSystem cameras(camera_backend, camera_options, std::move(stop));
  auto opened = hd::camera::open_hand_camera(cameras, device);
  if (!opened) return tl::unexpected(opened.error().to_string());
  return std::move(*opened);
}

tl::expected<bool, std::string> HandVision::read_frame(Camera& camera, Mat& frame) {
  auto got = hd::camera::read_frame(camera, frame);
  if (!got) return tl::unexpected(got.error().to_string());
  return *got;
}

void HandVision::adjust_brightness(Mat& frame, float scale, float bias) { hd::adjust_brightness(frame, scale, bias); }

std::vector<std::uint8_t> HandVision::bgr_to_rgba(const Mat& frame) { return hd::camera::bgr_to_rgba(frame); }

void HandVision::copy_frame(Mat& dst, const Mat& src) { hd::copy_frame(dst, src); }

tl::expected<HandVision::Detector, std::string> HandVision::new_hand_detector(
    const kx::passthrough::DetectorThresholds& t) {
  const hd::HandDetectorConfig config{.palm_score_threshold = t.palm_score_threshold,
                                      .max_hands = t.max_hands,
                                      .landmark_presence_threshold = t.landmark_presence_threshold,
                                      .brightness_scale = t.brightness_scale,
                                      .brightness_bias = t.brightness_bias};
  auto built = hd::new_hand_detector(config);
  if (!built) return tl::unexpected(built.error().to_string());
  return std::move(*built);
}

tl::expected<std::vector<HandVision::Hand>, std::string> HandVision::detect_hands(Detector& detector,
                                                                                    const Mat& frame) {
  auto hands = hd::detect_hands(detector, frame);
  if (!hands) return tl::unexpected(hands.error().to_string());
  return std::move(*hands);
}

void HandVision::update_detector(Detector& detector, const kx::passthrough::DetectorThresholds& t) {
  hd::update_thresholds(detector, t.palm_score_threshold, t.max_hands, t.landmark_presence_threshold);
}

}  // namespace tarvel::plugins
