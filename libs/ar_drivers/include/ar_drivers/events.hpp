#pragma once
// What passes between the renderer's engine and its glasses bridge thread:
// `FusionEvent` (bridge to engine), `FusionCommand` (engine to bridge) and
// the orientation filter choice `ImuFilterType`. Inside the renderer they
// travel as plain values over the bridge's channels; their JSON forms are
// used inside the IPC messages.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/describe.hpp"

namespace kx::ar_driver_utils::events {

/// The orientation filter the bridge runs, with its parameters.
namespace imu_filter_type {
/// Orientation from the gyroscope alone.
struct Plain {
  bool operator==(const Plain&) const = default;
};
KX_VARIANT_UNIT(Plain)
struct Madgwick {
  double beta = 0;
  bool operator==(const Madgwick&) const = default;
};
KX_VARIANT_STRUCT(Madgwick, KX_FIELD(beta))
struct Mahony {
  double kp = 0;
  double ki = 0;
  bool operator==(const Mahony&) const = default;
};
KX_VARIANT_STRUCT(Mahony, KX_FIELD(kp), KX_FIELD(ki))
struct FusionAhrs {
  float gain = 0;
  float gyroscope_range = 0;
  float acceleration_rejection = 0;
  float magnetic_rejection = 0;
  bool operator==(const FusionAhrs&) const = default;
};
KX_VARIANT_STRUCT(FusionAhrs, KX_FIELD(gain), KX_FIELD(gyroscope_range), KX_FIELD(acceleration_rejection),
                  KX_FIELD(magnetic_rejection))
using ImuFilterType = std::variant<Plain, Madgwick, Mahony, FusionAhrs>;
KX_VARIANT_ENUM(ImuFilterType)
}  // namespace imu_filter_type
using imu_filter_type::ImuFilterType;

/// Absent: reset the glasses' pose. Present: reset the origin to this pose,
/// position x, y, z then quaternion w, x, y, z (w first, unlike `UpdateImu`).
using PoseReset = std::optional<std::array<float, 7>>;

namespace fusion_command {
struct StartCalibration {
  bool operator==(const StartCalibration&) const = default;
};
KX_VARIANT_UNIT(StartCalibration)
struct StopCalibration {
  bool operator==(const StopCalibration&) const = default;
};
KX_VARIANT_UNIT(StopCalibration)
struct ResetCalibration {
  bool operator==(const ResetCalibration&) const = default;
};
KX_VARIANT_UNIT(ResetCalibration)
struct Shutdown {
  bool operator==(const Shutdown&) const = default;
};
KX_VARIANT_UNIT(Shutdown)
struct Recenter {
  bool operator==(const Recenter&) const = default;
};
KX_VARIANT_UNIT(Recenter)
struct ResetPose {
  PoseReset pose;
  bool operator==(const ResetPose&) const = default;
};
KX_VARIANT_NEWTYPE(ResetPose, pose)
struct SetImuFilter {
  ImuFilterType filter;
  bool operator==(const SetImuFilter&) const = default;
};
KX_VARIANT_NEWTYPE(SetImuFilter, filter)
using FusionCommand =
    std::variant<StartCalibration, StopCalibration, ResetCalibration, Shutdown, Recenter, ResetPose, SetImuFilter>;
KX_VARIANT_ENUM(FusionCommand)
}  // namespace fusion_command
using fusion_command::FusionCommand;

namespace fusion_event {
/// Share of the running calibration that has passed, 0.0 to 1.0.
struct CalibrationProgress {
  float progress = 0;
  bool operator==(const CalibrationProgress&) const = default;
};
KX_VARIANT_NEWTYPE(CalibrationProgress, progress)
/// True when a calibration starts, false when it ends (completed or stopped).
struct CalibrationStarted {
  bool started = false;
  bool operator==(const CalibrationStarted&) const = default;
};
KX_VARIANT_NEWTYPE(CalibrationStarted, started)
struct Calibrated {
  bool calibrated = false;
  bool operator==(const Calibrated&) const = default;
};
KX_VARIANT_NEWTYPE(Calibrated, calibrated)
/// The glasses driver's name, once the bridge has connected.
struct GlassConnected {
  std::string name;
  bool operator==(const GlassConnected&) const = default;
};
KX_VARIANT_NEWTYPE(GlassConnected, name)
/// The same driver name, when the connection ends.
struct GlassDisconnected {
  std::string name;
  bool operator==(const GlassDisconnected&) const = default;
};
KX_VARIANT_NEWTYPE(GlassDisconnected, name)
/// A new head orientation (quaternion x, y, z, w) and, when the driver
/// supplies one, the position x, y, z in metres.
struct UpdateImu {
  std::array<float, 4> orientation{0, 0, 0, 1};
  std::optional<std::array<float, 3>> position;
  bool operator==(const UpdateImu&) const = default;
};
KX_VARIANT_TUPLE(UpdateImu, orientation, position)
/// Result of the glasses library's usage-statistics bind.
struct ZembraStatReport {
  bool ok = false;
  std::optional<std::string> message;
  bool operator==(const ZembraStatReport&) const = default;
};
KX_VARIANT_TUPLE(ZembraStatReport, ok, message)
/// A failure description ("GlassesError: ...", "ReadError: ...").
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};
KX_VARIANT_NEWTYPE(Error, message)
using FusionEvent = std::variant<CalibrationProgress, CalibrationStarted, Calibrated, GlassConnected,
                                 GlassDisconnected, UpdateImu, ZembraStatReport, Error>;
KX_VARIANT_ENUM(FusionEvent)
}  // namespace fusion_event
using fusion_event::FusionEvent;

/// The filter chosen by the renderer's `--imu-filter` value: the JSON form of
/// an `ImuFilterType`, else one of the names "plain", "madgwick", "mahony",
/// "fusion-ahrs" (exact), else `Plain`. Never fails and never reports.
ImuFilterType parse_imu_filter_arg(std::optional<std::string_view> value);

}  // namespace kx::ar_driver_utils::events
