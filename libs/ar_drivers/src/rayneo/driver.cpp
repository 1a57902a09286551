// The RayNeo driver: one HID interface for commands and reports.

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <thread>

#include "ar_drivers/brands.hpp"
#include "ar_drivers/rayneo_packets.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace kx::ar_drivers {
namespace rayneo {
namespace {

constexpr const char* kTarget = "ar_drivers::rayneo";
constexpr int kReadWaitMs = 250;
// Reports without a sensor sample that one read_event works through before
// it lets the bridge serve its commands.
constexpr int kMaxReportsPerRead = 64;
constexpr float kDegToRad = 0.017453292f;
constexpr int kFailedReadPauseMs = 50;

std::uint64_t wall_clock_us() {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return us < 0 ? 0 : static_cast<std::uint64_t>(us);
}

class RayNeoDriver final : public GlassesDriver {
 public:
  RayNeoDriver(HidDeviceHandle device, const RayNeoModel& model) : device_(std::move(device)), model_(model) {}
  ~RayNeoDriver() override {
    if (auto r = send_command(command::kClose); !r) {
      std::printf("Error during cleanup: %s\n", r.error().to_string().c_str());
      std::fflush(stdout);
    }
  }
  RayNeoDriver(const RayNeoDriver&) = delete;
  RayNeoDriver& operator=(const RayNeoDriver&) = delete;

  /// Writes a command and discards whatever one short read brings back.
  GlassesResult<void> send_command(std::uint8_t code) {
    const auto bytes = encode_command(code);
    if (auto w = device_->write(bytes); !w) return tl::unexpected(GlassesError::hid(w.error().message));
    std::array<std::uint8_t, kReportSize> scratch{};
    (void)device_->read_timeout(scratch, kReadWaitMs);
    return {};
  }

  GlassesResult<GlassesEvent> read_event() override {
    if (!pending_.empty()) {
      auto e = std::move(pending_.front());
      pending_.pop_front();
      return e;
    }
    std::array<std::uint8_t, kReportSize> buffer{};
    for (int i = 0; i < kMaxReportsPerRead; ++i) {
      buffer.fill(0);
      auto n = device_->read_timeout(buffer, kReadWaitMs);
      if (!n) {
        // A failed read is skipped, not the end of the connection. The pause
        // keeps a device that fails every read (unplugged) from spinning the
        // bridge, which gets its turn to serve commands meanwhile.
        if (!read_failing_) KX_WARN(kTarget, "read failed, skipped: {}", n.error().message);
        read_failing_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(kFailedReadPauseMs));
        return tl::unexpected(GlassesError::packet_timeout());
      }
      read_failing_ = false;
      if (*n == 0) return tl::unexpected(GlassesError::packet_timeout());
      auto report = parse_report(std::span<const std::uint8_t>(buffer.data(), *n));
      if (!report) {
        if (report.error().kind == ParseError::Kind::TooShort)
          KX_WARN(kTarget, "dropped report: {}", report.error().message);
        continue;
      }
      if (auto* s = std::get_if<report::Sensor>(&*report)) return to_sample(*s);
      handle(*report);
    }
    return tl::unexpected(GlassesError::packet_timeout());
  }

  GlassesResult<std::string> serial() override {
    if (!info_) return std::string("-");
    const std::string raw(info_->serial.begin(), info_->serial.end());
    const std::string text(kx::trim(kx::utf8_lossy(raw)));
    return text.empty() ? std::string("-") : text;
  }

  std::string_view name() const override { return model_.name; }
  std::vector<SettingKind> supported_settings() override { return {SettingKind::DisplayMode}; }
  std::optional<float> pitch_adjustment() const override { return 15.0f; }

  GlassesResult<void> set_setting(GlassesSetting setting) override {
    if (setting.kind != SettingKind::DisplayMode) return tl::unexpected(GlassesError::not_implemented());
    if (setting.value == 2) return send_command(command::kDisplay3d);
    if (setting.value == 0) return send_command(command::kDisplay2d);
    return tl::unexpected(GlassesError::not_supported());
  }

  GlassesResult<GlassesSetting> get_setting(SettingKind kind) override {
    if (kind != SettingKind::DisplayMode) return tl::unexpected(GlassesError::not_implemented());
    if (auto r = send_command(command::kOpen); !r) return tl::unexpected(r.error());
    const std::uint8_t value = info_ && info_->display_flag != 0 ? 2 : 0;
    return GlassesSetting{SettingKind::DisplayMode, value};
  }

 private:
  static glasses_event::ImuSample to_sample(const report::Sensor& s) {
    glasses_event::ImuSample out;
    out.timestamp = wall_clock_us();
    out.accelerometer = {-s.accel[0], s.accel[2], s.accel[1]};
    out.gyroscope = glm::vec3(-s.gyro_dps[0], s.gyro_dps[2], s.gyro_dps[1]) * kDegToRad;
    out.magnetometer = glm::vec3(s.mag[0], s.mag[1], s.mag[2]);
    return out;
  }

  void handle(const Report& r) {
    if (std::holds_alternative<report::ProximityFar>(r)) {
      pending_.emplace_back(glasses_event::ProximityFar{});
    } else if (std::holds_alternative<report::ProximityNear>(r)) {
      pending_.emplace_back(glasses_event::ProximityNear{});
    } else if (const auto* info = std::get_if<report::DeviceInfo>(&r)) {
      info_ = *info;
    } else if (const auto* key = std::get_if<report::Key>(&r)) {
      switch (key->code) {
        case 'A': pending_.emplace_back(glasses_event::ProximityFar{}); break;
        case 'B': pending_.emplace_back(glasses_event::ProximityNear{}); break;
        case 'I':
        case 'Y': pending_.emplace_back(glasses_event::KeyPress{0}); break;
        case 'Q': pending_.emplace_back(glasses_event::KeyPress{1}); break;
        case 'R': pending_.emplace_back(glasses_event::KeyPress{2}); break;
        case 0x09: pending_.emplace_back(glasses_event::KeyPress{3}); break;
        default: break;
      }
    }
  }

  HidDeviceHandle device_;
  const RayNeoModel& model_;
  std::deque<GlassesEvent> pending_;
  std::optional<report::DeviceInfo> info_;
  bool read_failing_ = false;  // warned once per run of failed reads
};

}  // namespace
}  // namespace rayneo

GlassesResult<DriverBox> open_rayneo(const OpenContext& context) {
  using namespace rayneo;
  auto hid = context.hid();
  if (!hid) return tl::unexpected(hid.error());
  for (const auto& info : (*hid)->list()) {
    if (info.product_id != kProductId) continue;
    for (const auto& model : kRayNeoModels) {
      if (model.vendor_id != info.vendor_id) continue;
      auto device = open_device(**hid, info);
      if (!device) return tl::unexpected(device.error());
      if (auto b = (*device)->set_nonblocking(false); !b) return tl::unexpected(GlassesError::hid(b.error().message));
      auto driver = std::make_unique<RayNeoDriver>(std::move(*device), model);
      if (auto r = driver->send_command(command::kOpen); !r) return tl::unexpected(r.error());
      if (auto r = driver->send_command(command::kStart); !r) return tl::unexpected(r.error());
      return DriverBox(std::move(driver));
    }
  }
  return tl::unexpected(GlassesError::not_found());
}

}  // namespace kx::ar_drivers
