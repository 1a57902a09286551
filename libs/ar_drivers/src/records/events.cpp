#include "ar_drivers/events.hpp"

#include "common_qor/json/json.hpp"

namespace kx::ar_driver_utils::events {

ImuFilterType parse_imu_filter_arg(std::optional<std::string_view> value) {
  if (!value) return imu_filter_type::Plain{};
  // The JSON form wins; its error is dropped and the names are tried.
  if (auto filter = kx::json::from_str<ImuFilterType>(*value)) return *std::move(filter);
  if (*value == "madgwick") return imu_filter_type::Madgwick{.beta = 0.025};
  if (*value == "mahony") return imu_filter_type::Mahony{.kp = 0.5, .ki = 0.0};
  if (*value == "fusion-ahrs")
    return imu_filter_type::FusionAhrs{
        .gain = 0.5f, .gyroscope_range = 0.0f, .acceleration_rejection = 10.0f, .magnetic_rejection = 20.0f};
  return imu_filter_type::Plain{};
}

}  // namespace kx::ar_driver_utils::events
