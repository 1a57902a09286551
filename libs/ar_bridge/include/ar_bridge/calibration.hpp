#pragma once
// Per-glasses calibration: sensor biases measured at rest, kept in
// "calibration_data_<device id>.json" in the storage folder.

#include <array>
#include <string>
#include <string_view>

#include "base/debug.hpp"
#include "base/describe.hpp"
#include "common_qor/json/json.hpp"
#include "persistent/persistent.hpp"

namespace kx::ar_bridge {

/// A bias vector; JSON form [x, y, z] (exactly three numbers).
struct Vec3f {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  bool operator==(const Vec3f&) const = default;
};
/// A quaternion; JSON form [x, y, z, w] (exactly four numbers).
struct QuatXyzw {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
  bool operator==(const QuatXyzw&) const = default;
};

void kx_json_write(kx::Tag<Vec3f>, kx::json::Writer& w, const Vec3f& v);
kx::json::Status kx_json_read(kx::Tag<Vec3f>, kx::json::Reader& r, Vec3f& out);
void kx_debug(kx::Tag<Vec3f>, kx::DebugWriter& w, const Vec3f& v);
void kx_json_write(kx::Tag<QuatXyzw>, kx::json::Writer& w, const QuatXyzw& q);
kx::json::Status kx_json_read(kx::Tag<QuatXyzw>, kx::json::Reader& r, QuatXyzw& out);
void kx_debug(kx::Tag<QuatXyzw>, kx::DebugWriter& w, const QuatXyzw& q);

struct CalibrationData {
  /// Mean gyroscope reading at rest (rad/s); removed from every sample.
  Vec3f gyro_bias{};
  /// Mean accelerometer reading at rest (gravity included); kept, not applied.
  Vec3f accel_bias{};
  /// Mean magnetometer reading at rest; kept, not applied.
  Vec3f mag_bias{};
  /// Component-wise mean of the absolute poses at rest (x, y, z, w; not
  /// normalised); kept, not applied.
  QuatXyzw quat_bias{};

  /// True when a gyroscope or accelerometer component is not zero (NaN
  /// counts as not zero) or the quaternion is not (0, 0, 0, 1).
  bool is_calibrated() const;
  bool operator==(const CalibrationData&) const = default;
};
KX_RECORD(CalibrationData, KX_FIELD(gyro_bias), KX_FIELD(accel_bias), KX_FIELD(mag_bias), KX_FIELD(quat_bias))

}  // namespace kx::ar_bridge

/// The calibration file's text: the record's JSON form (pretty: two-space
/// indent, no final line break).
template <>
struct kx::persistent::JsonCodec<kx::ar_bridge::CalibrationData> {
  static tl::expected<std::string, JsonError> write(const kx::ar_bridge::CalibrationData& value, bool pretty);
  static tl::expected<kx::ar_bridge::CalibrationData, JsonError> read(std::string_view text);
};

namespace kx::ar_bridge {

/// Replaces space, '"', '*', '/', ':', '<', '>', '?', '\' and '|' by '_'.
std::string calibration_name_chars(std::string_view text);

/// "calibration_data_" + the device id with the ten characters above
/// replaced and lower-cased (full Unicode lower-casing).
std::string calibration_name(std::string_view device_id);

namespace fusion_data {

/// The calibration of one pair of glasses bound to "<storage>/<name>.json":
/// read, or the defaults written to a new file. A file that cannot be read
/// is reported on standard output, deleted and replaced by the defaults.
/// Stops the program ("failed to initialize persistent data") only when
/// even a fresh file cannot be made.
persistent::Persistent<CalibrationData> create_persistent(std::string_view storage_dir, std::string_view name);

}  // namespace fusion_data
}  // namespace kx::ar_bridge
