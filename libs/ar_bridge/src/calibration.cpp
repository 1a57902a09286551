#include "persistent/create_or_reset.hpp"
#include "ar_bridge/calibration.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "persistent/file_name.hpp"

namespace kx::ar_bridge {

namespace {

/// Exactly `N` numbers: fewer is an invalid length with the count found;
/// what follows the last is reported by `on_extra`.
template <std::size_t N, class Extra>
kx::json::Status read_numbers(kx::json::Reader& r, std::string_view expected, std::array<float*, N> outs,
                              Extra on_extra) {
  KX_JSON_TRY(r.begin_array(expected));
  bool first = true;
  for (std::size_t i = 0; i < N; ++i) {
    auto more = r.next_element(first);
    if (!more) return tl::unexpected(std::move(more).error());
    if (!*more) return tl::unexpected(r.invalid_length(i, expected));
    KX_JSON_TRY(r.read_f32(*outs[i]));
  }
  return on_extra(r);
}

}  // namespace

void kx_json_write(kx::Tag<Vec3f>, kx::json::Writer& w, const Vec3f& v) { kx::json::write_group(w, v.x, v.y, v.z); }

kx::json::Status kx_json_read(kx::Tag<Vec3f>, kx::json::Reader& r, Vec3f& out) {
  // A fourth element is reported as a length error with the count 3.
  return read_numbers<3>(r, "a matrix array", {&out.x, &out.y, &out.z}, [](kx::json::Reader& rr) -> kx::json::Status {
    bool first = false;
    auto more = rr.next_element(first);
    if (!more) return tl::unexpected(std::move(more).error());
    if (*more) return tl::unexpected(rr.invalid_length(3, "a matrix array"));
    return {};
  });
}

void kx_debug(kx::Tag<Vec3f>, kx::DebugWriter& w, const Vec3f& v) {
  w.raw(fmt::format("[{}, {}, {}]", kx::debug(v.x), kx::debug(v.y), kx::debug(v.z)));
}

void kx_json_write(kx::Tag<QuatXyzw>, kx::json::Writer& w, const QuatXyzw& q) {
  kx::json::write_group(w, q.x, q.y, q.z, q.w);
}

kx::json::Status kx_json_read(kx::Tag<QuatXyzw>, kx::json::Reader& r, QuatXyzw& out) {
  return read_numbers<4>(r, "a sequence of 4 f32 values", {&out.x, &out.y, &out.z, &out.w},
                         [](kx::json::Reader& rr) { return rr.end_array(); });
}

void kx_debug(kx::Tag<QuatXyzw>, kx::DebugWriter& w, const QuatXyzw& q) {
  w.raw(fmt::format("[{}, {}, {}, {}]", kx::debug(q.x), kx::debug(q.y), kx::debug(q.z), kx::debug(q.w)));
}

bool CalibrationData::is_calibrated() const {
  // NaN != 0 holds too.
  if (gyro_bias.x != 0.0f || gyro_bias.y != 0.0f || gyro_bias.z != 0.0f) return true;
  if (accel_bias.x != 0.0f || accel_bias.y != 0.0f || accel_bias.z != 0.0f) return true;
  return !(quat_bias == QuatXyzw{});
}

std::string calibration_name_chars(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    switch (c) {
      case ' ': case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        c = '_';
        break;
      default: break;
    }
  }
  return out;
}

std::string calibration_name(std::string_view device_id) {
  return "calibration_data_" + persistent::to_lower_unicode(calibration_name_chars(device_id));
}

namespace fusion_data {

persistent::Persistent<CalibrationData> create_persistent(std::string_view storage_dir, std::string_view name) {
  return persistent::create_or_reset(std::filesystem::path(storage_dir), name, CalibrationData{});
}

}  // namespace fusion_data
}  // namespace kx::ar_bridge

tl::expected<std::string, kx::persistent::JsonError> kx::persistent::JsonCodec<kx::ar_bridge::CalibrationData>::write(
    const kx::ar_bridge::CalibrationData& value, bool pretty) {
  return pretty ? kx::json::to_string_pretty(value) : kx::json::to_string(value);
}

tl::expected<kx::ar_bridge::CalibrationData, kx::persistent::JsonError>
kx::persistent::JsonCodec<kx::ar_bridge::CalibrationData>::read(std::string_view text) {
  auto value = kx::json::from_str<kx::ar_bridge::CalibrationData>(text);
  if (!value) return tl::unexpected(JsonError{value.error().message, value.error().line, value.error().column});
  return std::move(*value);
}
