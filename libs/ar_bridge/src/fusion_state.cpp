#include "ar_bridge/fusion_state.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "ar_drivers/glasses_driver.hpp"
#include "ar_drivers/orientation.hpp"
#include "base/debug.hpp"
#include "base/log.hpp"

namespace kx::ar_bridge {
namespace {

constexpr const char* kTarget = "ar_bridge::fusion_data";
namespace fe = kx::ar_driver_utils::events::fusion_event;
namespace ift = kx::ar_driver_utils::events::imu_filter_type;
namespace ge = kx::ar_drivers::glasses_event;
using kx::ar_drivers::quat_from_euler_yxz;
using kx::ar_drivers::quat_to_euler_yxz;

constexpr float kSmoothing = 0.18f;

/// slerp(s, q, 0.18) with the shortest path and a linear blend when the two
/// are (nearly) equal.
glm::quat smooth(const glm::quat& s, glm::quat q) {
  float d = glm::dot(s, q);
  if (d < 0.0f) {
    q = -q;
    d = -d;
  }
  if (d > 1.0f - 1.1920929e-7f) return glm::normalize(s * (1.0f - kSmoothing) + q * kSmoothing);
  const float theta = std::acos(d);
  return (s * std::sin((1.0f - kSmoothing) * theta) + q * std::sin(kSmoothing * theta)) / std::sin(theta);
}

template <class T>
void push_bounded(std::deque<T>& buffer, const T& value) {
  buffer.push_back(value);
  while (buffer.size() > kCalibrationBufferSize) buffer.pop_front();
}

Vec3f mean3(const std::deque<glm::vec3>& samples) {
  glm::vec3 sum(0.0f);
  for (const auto& v : samples) sum += v;
  sum /= static_cast<float>(samples.size());
  return {sum.x, sum.y, sum.z};
}

QuatXyzw mean4(const std::deque<glm::quat>& samples) {
  float x = 0, y = 0, z = 0, w = 0;
  for (const auto& q : samples) {
    x += q.x;
    y += q.y;
    z += q.z;
    w += q.w;
  }
  const float n = static_cast<float>(samples.size());
  return {x / n, y / n, z / n, w / n};
}

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(const std::optional<glm::vec3>& v) { return !v || finite(*v); }
bool finite(const glm::quat& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

/// A sample with a value that is not finite would poison the filter state
/// for good; it is dropped instead.
bool usable(const kx::ar_drivers::GlassesEvent& event) {
  if (const auto* s = std::get_if<ge::ImuSample>(&event))
    return finite(s->gyroscope) && finite(s->accelerometer) && finite(s->magnetometer) && finite(s->position);
  if (const auto* p = std::get_if<ge::AbsolutePose>(&event)) return finite(p->rotation) && finite(p->position);
  if (const auto* e = std::get_if<ge::EulerPose>(&event))
    return std::isfinite(e->first) && std::isfinite(e->second) && std::isfinite(e->third);
  return true;
}

std::optional<std::array<float, 3>> as_array(const std::optional<glm::vec3>& v) {
  if (!v) return std::nullopt;
  return std::array<float, 3>{v->x, v->y, v->z};
}

}  // namespace

std::string send_error_debug(kx::ChannelError kind) {
  const char* name = kind == kx::ChannelError::Disconnected ? "Disconnected"
                     : kind == kx::ChannelError::Timeout    ? "Timeout"
                     : kind == kx::ChannelError::Full       ? "Full"
                                                            : "Empty";
  return fmt::format("SendError {{ kind: {} }}", name);
}

std::uint64_t system_millis() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::unique_ptr<ImuFilter> make_imu_filter(const ImuFilterType& type) {
  return std::visit(
      [](const auto& t) -> std::unique_ptr<ImuFilter> {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, ift::Plain>) return std::make_unique<PlainFilter>();
        else if constexpr (std::is_same_v<T, ift::Madgwick>) return std::make_unique<MadgwickFilter>(t.beta);
        else if constexpr (std::is_same_v<T, ift::Mahony>) return std::make_unique<MahonyFilter>(t.kp, t.ki);
        else
          return std::make_unique<FusionAhrsFilter>(
              FusionAhrsParams{t.gain, t.gyroscope_range, t.acceleration_rejection, t.magnetic_rejection});
      },
      type);
}

FusionState FusionState::create(const std::string& device_id, const std::optional<std::string>& legacy_id,
                                std::optional<float> pitch_adjustment_degrees, kx::Sender<FusionEvent> events,
                                std::string_view storage_dir, const ImuFilterType& filter, MillisClock clock) {
  const std::string name = calibration_name(device_id);
  auto data = fusion_data::create_persistent(storage_dir, name);
  if (!data.get().is_calibrated() && legacy_id) {
    const std::string old_name = calibration_name(*legacy_id);
    if (old_name != name) {
      auto old = fusion_data::create_persistent(storage_dir, old_name);
      if (old.get().is_calibrated()) {
        const CalibrationData copy = old.get();
        const std::string_view old_part = std::string_view(old_name).substr(std::string_view("calibration_data_").size());
        const std::string_view new_part = std::string_view(name).substr(std::string_view("calibration_data_").size());
        auto saved = data.update([&](CalibrationData& d) { d = copy; });
        if (saved)
          KX_INFO(kTarget, "Migrated calibration from calibration_data_{} to calibration_data_{}", old_part, new_part);
        else
          KX_ERROR(kTarget, "Failed to migrate calibration {} -> {}: {}", old_part, new_part, saved.error().debug());
      }
    }
  }

  FusionState state(std::move(data), std::move(events), make_imu_filter(filter), std::move(clock));
  if (pitch_adjustment_degrees) {
    const float h = *pitch_adjustment_degrees * 0.017453292f * 0.5f;
    state.pitch_adjustment_ = glm::quat(std::cos(h), std::sin(h), 0.0f, 0.0f);
    KX_INFO("ar_bridge::fusion_data", "Pitch adjustment for {}: {}", device_id, *pitch_adjustment_degrees);
  }
  return state;
}

void FusionState::process_event(const kx::ar_drivers::GlassesEvent& event) {
  if (!usable(event)) {
    ++dropped_samples_;
    KX_WARN(kTarget, "dropped a sample with a value that is not finite ({} so far)", dropped_samples_);
    return;
  }
  if (const auto* s = std::get_if<ge::ImuSample>(&event)) {
    if (last_timestamp_) {
      const float dt = s->timestamp > *last_timestamp_
                           ? static_cast<float>(s->timestamp - *last_timestamp_) / 1'000'000.0f
                           : 0.01f;
      if (dt > 0.0f && dt < 0.1f) {
        const auto& bias = calibration_.get().gyro_bias;
        const glm::vec3 gyro = s->gyroscope - glm::vec3(bias.x, bias.y, bias.z);
        if (auto q = filter_->update(gyro, s->accelerometer, s->magnetometer, dt)) {
          orientation_ = *q;
          last_position_ = s->position;
          publish(*q, s->position);
        }
      }
    }
    last_timestamp_ = s->timestamp;
    if (calibrating_) {
      push_bounded(gyro_samples_, s->gyroscope);
      push_bounded(accel_samples_, s->accelerometer);
      if (s->magnetometer) push_bounded(mag_samples_, *s->magnetometer);
      calibration_step();
    }
  } else if (const auto* p = std::get_if<ge::AbsolutePose>(&event)) {
    orientation_ = p->rotation;
    last_position_ = p->position;
    publish(p->rotation, p->position);
    if (calibrating_) {
      push_bounded(quat_samples_, p->rotation);
      calibration_step();
    }
  } else if (const auto* e = std::get_if<ge::EulerPose>(&event)) {
    const glm::quat q = quat_from_euler_yxz(e->first, e->second, e->third);
    orientation_ = q;
    publish(q, std::nullopt);
  }
  // Key presses, proximity, light and device signals are not fusion input.
}

void FusionState::publish(glm::quat q, const std::optional<glm::vec3>& position) {
  if (pitch_adjustment_) q = q * *pitch_adjustment_;
  if (recenter_offsets_) {
    const auto e = quat_to_euler_yxz(q);
    const auto& o = *recenter_offsets_;
    q = quat_from_euler_yxz(e.yaw - o[0], e.pitch - o[1], e.roll - o[2]);
  }
  if (previous_output_) q = smooth(*previous_output_, q);
  previous_output_ = q;
  (void)events_.send(fe::UpdateImu{{q.x, q.y, q.z, q.w}, as_array(position)});
}

void FusionState::recenter() {
  const auto e = quat_to_euler_yxz(orientation_);
  recenter_offsets_ = std::array<float, 3>{e.yaw, e.pitch, e.roll};
  (void)events_.send(fe::UpdateImu{{0.0f, 0.0f, 0.0f, 1.0f}, as_array(last_position_)});
}

void FusionState::send_event(FusionEvent event) {
  auto sent = events_.send(std::move(event));
  // Once the app exits its side of the channel goes away: no error then.
  if (!sent && !kx::ar_drivers::app_exiting())
    KX_ERROR(kTarget, "Error sending event: {}", send_error_debug(sent.error().kind));
}

void FusionState::clear_vector_buffers() {
  gyro_samples_.clear();
  accel_samples_.clear();
  mag_samples_.clear();
}

void FusionState::start_calibration() {
  send_event(fe::CalibrationStarted{true});
  calibrating_ = true;
  calibration_start_ = clock_();
  clear_vector_buffers();
}

void FusionState::stop_calibration() {
  calibrating_ = false;
  calibration_start_.reset();
  send_event(fe::CalibrationStarted{false});
}

void FusionState::reset_calibration() {
  auto saved = calibration_.update([](CalibrationData& d) {
    d.gyro_bias = {};
    d.accel_bias = {};
    d.mag_bias = {};
  });
  if (!saved) KX_ERROR(kTarget, "Error resetting calibration data: {}", saved.error().debug());
  send_event(fe::Calibrated{false});
  clear_vector_buffers();
  calibrating_ = false;
  calibration_start_.reset();
}

void FusionState::calibration_step() {
  const std::uint64_t now = clock_();
  const std::uint64_t elapsed = calibration_start_ && now > *calibration_start_ ? now - *calibration_start_ : 0;
  const float progress =
      calibration_start_ ? std::min(static_cast<float>(static_cast<double>(elapsed) / 5000.0), 1.0f) : 0.0f;
  (void)events_.send(fe::CalibrationProgress{progress});
  if (!(calibration_start_ && elapsed >= kCalibrationMillis && calibrating_)) return;

  fmt::print(stdout, "Calibration auto-completing after {}ms\n", elapsed);
  std::fflush(stdout);
  auto saved = calibration_.update([&](CalibrationData& d) {
    if (gyro_samples_.size() >= kCalibrationMinSamples) d.gyro_bias = mean3(gyro_samples_);
    if (accel_samples_.size() >= kCalibrationMinSamples) d.accel_bias = mean3(accel_samples_);
    if (mag_samples_.size() >= kCalibrationMinSamples) d.mag_bias = mean3(mag_samples_);
    if (quat_samples_.size() >= kCalibrationMinSamples) d.quat_bias = mean4(quat_samples_);
    KX_INFO(kTarget, "Calibration complete");
    KX_INFO(kTarget, "Gyro bias: {}", kx::debug(d.gyro_bias));
    KX_INFO(kTarget, "Accel bias: {}", kx::debug(d.accel_bias));
    KX_INFO(kTarget, "Mag bias: {}", kx::debug(d.mag_bias));
    KX_INFO(kTarget, "Quat bias: {}", kx::debug(d.quat_bias));
  });
  if (!saved) KX_ERROR(kTarget, "Error updating calibration data: {}", saved.error().debug());
  filter_->reset();
  clear_vector_buffers();
  calibrating_ = false;
  calibration_start_.reset();
  send_event(fe::CalibrationStarted{false});
  send_event(fe::Calibrated{true});
}

}  // namespace kx::ar_bridge
