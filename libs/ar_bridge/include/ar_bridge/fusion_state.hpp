#pragma once
// The per-connection fusion state: turns driver events into head
// orientations (gyroscope bias, filter, pitch adjustment, recenter,
// smoothing) and runs the calibration.
//
// Thread: the bridge thread alone.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "ar_bridge/calibration.hpp"
#include "ar_bridge/imu_filter.hpp"
#include "ar_drivers/events.hpp"
#include "ar_drivers/glasses_driver.hpp"
#include "base/channel.hpp"

namespace kx::ar_bridge {

using kx::ar_driver_utils::events::FusionEvent;
using kx::ar_driver_utils::events::ImuFilterType;

/// Milliseconds since the Unix epoch (0 before it).
using MillisClock = std::function<std::uint64_t()>;
std::uint64_t system_millis();

/// The debug form of a failed send: SendError { kind: Disconnected }.
std::string send_error_debug(kx::ChannelError kind);

/// The filter of a filter type.
std::unique_ptr<ImuFilter> make_imu_filter(const ImuFilterType& type);

/// Seconds a calibration run collects samples before it completes.
inline constexpr std::uint64_t kCalibrationMillis = 5000;
/// Samples kept per calibration buffer, and the fewest that replace a bias.
inline constexpr std::size_t kCalibrationBufferSize = 100;
inline constexpr std::size_t kCalibrationMinSamples = 50;

class FusionState {
 public:
  /// Opens (or migrates) the calibration file and builds the filter.
  static FusionState create(const std::string& device_id, const std::optional<std::string>& legacy_id,
                            std::optional<float> pitch_adjustment_degrees, kx::Sender<FusionEvent> events,
                            std::string_view storage_dir, const ImuFilterType& filter,
                            MillisClock clock = &system_millis);

  FusionState(FusionState&&) noexcept = default;
  FusionState& operator=(FusionState&&) noexcept = default;

  /// One driver event. Samples holding a value that is not finite are
  /// dropped (logged with a count); device input is ignored.
  void process_event(const kx::ar_drivers::GlassesEvent& event);
  void publish(glm::quat q, const std::optional<glm::vec3>& position);
  void recenter();
  /// Replaces the filter; orientation, smoothing, offsets and calibration stay.
  void set_filter(std::unique_ptr<ImuFilter> filter) { filter_ = std::move(filter); }

  void start_calibration();
  void stop_calibration();
  void reset_calibration();

  const CalibrationData& calibration() const { return calibration_.get(); }
  bool calibrating() const { return calibrating_; }
  /// Sends on the event channel; a failure is logged.
  void send_event(FusionEvent event);

 private:
  FusionState(persistent::Persistent<CalibrationData> calibration, kx::Sender<FusionEvent> events,
              std::unique_ptr<ImuFilter> filter, MillisClock clock)
      : calibration_(std::move(calibration)),
        events_(std::move(events)),
        filter_(std::move(filter)),
        clock_(std::move(clock)) {}

  void calibration_step();
  void clear_vector_buffers();

  std::optional<glm::quat> previous_output_;
  persistent::Persistent<CalibrationData> calibration_;
  std::optional<glm::quat> pitch_adjustment_;
  std::optional<std::uint64_t> last_timestamp_;
  std::optional<std::uint64_t> calibration_start_;
  kx::Sender<FusionEvent> events_;
  std::optional<glm::vec3> last_position_;
  std::optional<std::array<float, 3>> recenter_offsets_;
  std::unique_ptr<ImuFilter> filter_;
  glm::quat orientation_{1.0f, 0.0f, 0.0f, 0.0f};
  std::deque<glm::vec3> gyro_samples_;
  std::deque<glm::vec3> accel_samples_;
  std::deque<glm::vec3> mag_samples_;
  std::deque<glm::quat> quat_samples_;
  bool calibrating_ = false;
  MillisClock clock_;
  std::uint64_t dropped_samples_ = 0;
};

}  // namespace kx::ar_bridge
