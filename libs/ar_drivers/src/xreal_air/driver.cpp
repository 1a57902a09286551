// The XREAL Air driver: sensor stream and configuration on the IMU
// interface, display mode and serial number on the MCU interface.

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "ar_drivers/brands.hpp"
#include "ar_drivers/xreal_air.hpp"
#include "ar_drivers/xreal_air_packets.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "common_qor/json/json.hpp"
#include "common_qor/json/value.hpp"
#include "mcu.hpp"

namespace kx::ar_drivers {
namespace xreal_air {
namespace {

constexpr const char* kTarget = "ar_drivers::xreal_air";
constexpr int kReadWaitMs = 250;
constexpr int kMaxSkippedReports = 64;
// The configuration is a few kilobytes; a larger length is a broken reply.
constexpr std::uint32_t kMaxConfigBytes = 1u << 20;

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

glm::vec3 read_bias(const kx::json::Value* array) {
  glm::vec3 out{0.0f};
  if (!array) return out;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto* item = array->at(i);
    if (item && item->is_number()) out[static_cast<int>(i)] = static_cast<float>(*item->as_f64());
  }
  return out;
}

std::string format_vec(const glm::vec3& v) { return fmt::format("[{}, {}, {}]", v.x, v.y, v.z); }

class XrealAirDriver final : public GlassesDriver {
 public:
  XrealAirDriver(HidDeviceHandle imu, std::shared_ptr<McuChannel> mcu, std::uint16_t product_id, const AirModel& model)
      : imu_(std::move(imu)), mcu_(std::move(mcu)), product_id_(product_id), model_(model) {}

  void start_heartbeat() { heartbeat_ = std::make_unique<ClockHeartbeat>(mcu_); }

  /// Reads the biases from the glasses configuration and turns the sensor
  /// stream on. Problems are printed; the setup itself never fails.
  void setup_imu() {
    if (auto config = read_config(); !config) {
      print_line("Failed to parse config: " + config.error().to_string());
    } else {
      apply_config(*config);
    }
    if (model_.xbx) {
      if (auto r = imu_exchange(imu_cmd::kClockSync, {}); !r) print_line("Failed to sync IMU: " + r.error().to_string());
    }
    print_line("Turning on IMU Stream");
    static constexpr std::uint8_t kOn[] = {1};
    if (auto r = imu_exchange(imu_cmd::kStream, kOn); !r)
      print_line("Failed to start IMU stream: " + r.error().to_string());
  }

  GlassesResult<GlassesEvent> read_event() override {
    std::array<std::uint8_t, sensor::kReadSize> buffer{};
    for (int i = 0; i < kMaxSkippedReports; ++i) {
      buffer.fill(0);
      auto n = imu_->read_timeout(buffer, kReadWaitMs);
      if (!n) return tl::unexpected(GlassesError::hid(n.error().message));
      if (*n == 0) return tl::unexpected(GlassesError::packet_timeout());
      auto report = parse_sensor_report(std::span<const std::uint8_t>(buffer.data(), *n));
      if (report) return to_imu_sample(*report, biases_);
      if (report.error().kind != ParseError::Kind::WrongType)
        KX_WARN(kTarget, "dropped sensor report: {}", report.error().message);
    }
    return tl::unexpected(GlassesError::packet_timeout());
  }

  GlassesResult<std::string> serial() override {
    auto reply = mcu_->run_command(mcu::kGetSerial, {});
    if (!reply) return tl::unexpected(reply.error());
    std::string text;
    if (!reply->empty()) text.assign(reply->begin() + 1, reply->end());
    if (reply->empty() || !kx::is_valid_utf8(text)) return std::to_string(product_id_);
    return text;
  }

  std::string_view name() const override { return model_.name; }
  std::vector<SettingKind> supported_settings() override { return {SettingKind::DisplayMode}; }

  GlassesResult<void> set_setting(GlassesSetting setting) override {
    if (setting.kind != SettingKind::DisplayMode) return tl::unexpected(GlassesError::not_implemented());
    auto data = encode_display_mode(model_.xbx, setting.value);
    if (!data) return tl::unexpected(GlassesError::not_supported());
    auto reply = mcu_->run_command(mcu::kSetDisplayMode, *data);
    if (!reply) return tl::unexpected(reply.error());
    if (reply->empty() || (*reply)[0] != 0) return tl::unexpected(GlassesError::other("Display mode setting unsuccessful"));
    return {};
  }

  GlassesResult<GlassesSetting> get_setting(SettingKind kind) override {
    if (kind != SettingKind::DisplayMode) return tl::unexpected(GlassesError::not_implemented());
    auto reply = mcu_->run_command(mcu::kGetDisplayMode, {});
    if (!reply) return tl::unexpected(reply.error());
    auto mode = decode_display_mode(model_.xbx, *reply);
    if (!mode) return tl::unexpected(mode.error());
    return GlassesSetting{SettingKind::DisplayMode, *mode};
  }

 private:
  GlassesResult<std::vector<std::uint8_t>> imu_exchange(std::uint8_t command, std::span<const std::uint8_t> data) {
    const auto request = encode_imu_command(command, data);
    if (auto w = imu_->write(request); !w) return tl::unexpected(GlassesError::hid(w.error().message));
    std::array<std::uint8_t, kPacketSize> buffer{};
    for (int i = 0; i < kMaxSkippedReports; ++i) {
      buffer.fill(0);
      auto n = imu_->read_timeout(buffer, kReadWaitMs);
      if (!n) return tl::unexpected(GlassesError::hid(n.error().message));
      if (*n == 0) return tl::unexpected(GlassesError::packet_timeout());
      auto reply = parse_imu_command_reply(std::span<const std::uint8_t>(buffer.data(), *n));
      if (reply) return std::move(reply->data);
      if (reply.error().kind != ParseError::Kind::WrongType)
        KX_WARN(kTarget, "dropped command reply: {}", reply.error().message);
    }
    return tl::unexpected(GlassesError::other("Couldn't get acknowledgement to command"));
  }

  GlassesResult<kx::json::Value> read_config() {
    static constexpr std::uint8_t kOff[] = {0};
    if (auto r = imu_exchange(imu_cmd::kStream, kOff); !r) return tl::unexpected(r.error());
    auto length_reply = imu_exchange(imu_cmd::kConfigLength, {});
    if (!length_reply) return tl::unexpected(length_reply.error());
    if (length_reply->size() != 4) return tl::unexpected(GlassesError::other("Invalid config length"));
    const auto& b = *length_reply;
    const std::uint32_t length = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                 (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    if (length > kMaxConfigBytes) return tl::unexpected(GlassesError::other("Invalid config length"));
    std::string text;
    while (text.size() < length) {
      auto chunk = imu_exchange(imu_cmd::kConfigChunk, {});
      if (!chunk) return tl::unexpected(chunk.error());
      // An empty chunk would never reach the length.
      if (chunk->empty()) return tl::unexpected(GlassesError::other("Glasses config transfer stalled (empty chunk)"));
      text.append(chunk->begin(), chunk->end());
    }
    if (!kx::is_valid_utf8(text)) return tl::unexpected(GlassesError::other("Invalid glasses config (not utf-8)"));
    auto value = kx::json::from_str<kx::json::Value>(text);
    if (!value) return tl::unexpected(GlassesError::other("Invalid glasses config format (JSON parse error)"));
    return std::move(*value);
  }

  void apply_config(const kx::json::Value& config) {
    const auto* imu = config.find("IMU");
    if (!imu || imu->is_null()) {
      print_line("Warning: IMU configuration not found, using default biases");
      return;
    }
    const auto* device = imu->find("device_1");
    if (!device || device->is_null()) {
      print_line("Warning: IMU device configuration not found, using default biases");
      return;
    }
    biases_.accel = read_bias(device->find("accel_bias"));
    biases_.gyro = read_bias(device->find("gyro_bias"));
    print_line("Accelerometer bias: " + format_vec(biases_.accel));
    print_line("Gyro bias: " + format_vec(biases_.gyro));
  }

  HidDeviceHandle imu_;  // bridge thread only
  Biases biases_;
  std::shared_ptr<McuChannel> mcu_;
  std::uint16_t product_id_;
  const AirModel& model_;
  std::unique_ptr<ClockHeartbeat> heartbeat_;  // last: stops before the rest goes
};

}  // namespace
}  // namespace xreal_air

GlassesResult<DriverBox> open_xreal_air(const OpenContext& context) {
  using namespace xreal_air;
  auto hid = context.hid();
  if (!hid) return tl::unexpected(hid.error());
  const AirModel* model = nullptr;
  std::uint16_t product_id = 0;
  for (const auto& info : (*hid)->list()) {
    if (info.vendor_id != kXrealVendorId) continue;
    if ((model = find_air_model(info.product_id))) {
      product_id = info.product_id;
      break;
    }
  }
  if (!model) return tl::unexpected(GlassesError::not_found());
  auto mcu = open_xreal_interface(**hid, model->index, 1);
  if (!mcu) return tl::unexpected(mcu.error());
  auto imu = open_xreal_interface(**hid, model->index, 0);
  if (!imu) return tl::unexpected(imu.error());
  auto channel = std::make_shared<McuChannel>(std::move(*mcu));
  auto driver = std::make_unique<XrealAirDriver>(std::move(*imu), channel, product_id, *model);
  if (model->xbx) {
    if (auto r = channel->xbx_initialize(); !r) return tl::unexpected(r.error());
    driver->start_heartbeat();
  }
  driver->setup_imu();
  if (auto s = driver->serial(); !s) print_line("Failed to read Serial " + s.error().to_string());
  return DriverBox(std::move(driver));
}

}  // namespace kx::ar_drivers
