// The Rokid Air / Max driver: combined or per-sensor reports, keys and the
// proximity sensor on one HID interface.

#include <deque>

#include "ar_drivers/brands.hpp"
#include "ar_drivers/rokid_packets.hpp"
#include "base/log.hpp"

namespace kx::ar_drivers {
namespace rokid {
namespace {

constexpr const char* kTarget = "ar_drivers::rokid";
constexpr int kReadWaitMs = 250;

glm::vec3 convert(const std::array<float, 3>& v) { return {-v[0], v[2], v[1]}; }

struct Pending {
  bool set = false;
  std::array<float, 3> values{};
  std::uint64_t timestamp = 0;
};

class RokidDriver final : public GlassesDriver {
 public:
  RokidDriver(HidDeviceHandle device, bool max) : device_(std::move(device)), max_(max) {}

  GlassesResult<GlassesEvent> read_event() override {
    while (queue_.empty()) {
      std::array<std::uint8_t, kReportSize> buffer{};
      auto n = device_->read_timeout(buffer, kReadWaitMs);
      if (!n) return tl::unexpected(GlassesError::hid(n.error().message));
      // Give the bridge its turn when the glasses are silent.
      if (*n == 0) return tl::unexpected(GlassesError::packet_timeout());
      auto report = parse_report(std::span<const std::uint8_t>(buffer.data(), *n));
      if (!report) {
        if (report.error().kind == ParseError::Kind::TooShort)
          KX_WARN(kTarget, "dropped report: {}", report.error().message);
        continue;
      }
      std::visit([this](const auto& r) { handle(r); }, *report);
    }
    auto e = std::move(queue_.front());
    queue_.pop_front();
    return e;
  }

  GlassesResult<std::string> serial() override { return std::string("Rokid"); }
  std::string_view name() const override { return max_ ? "Rokid Max" : "Rokid Air"; }

 private:
  void handle(const report::Combined& r) {
    glasses_event::ImuSample s;
    s.timestamp = r.timestamp_ns / 1000;
    s.accelerometer = convert(r.accel);
    s.gyroscope = convert(r.gyro);
    s.magnetometer = glm::vec3(r.mag[0], r.mag[1], r.mag[2]);
    queue_.emplace_back(s);
    keys(r.keys);
    proximity(r.proximity);
  }

  void handle(const report::KeysProximity& r) {
    keys(r.keys);
    proximity(r.proximity);
  }

  void handle(const report::Single& r) {
    Pending* slot = r.sensor == 1 ? &accel_ : r.sensor == 2 ? &gyro_ : r.sensor == 3 ? &mag_ : nullptr;
    if (slot) *slot = Pending{true, r.values, r.timestamp};
    if (!accel_.set || !gyro_.set || accel_.timestamp != gyro_.timestamp) return;
    glasses_event::ImuSample s;
    s.timestamp = accel_.timestamp;
    s.accelerometer = convert(accel_.values);
    s.gyroscope = convert(gyro_.values);
    if (mag_.set && mag_.timestamp == accel_.timestamp) s.magnetometer = glm::vec3(mag_.values[0], mag_.values[1], mag_.values[2]);
    accel_.set = gyro_.set = mag_.set = false;
    queue_.emplace_back(s);
  }

  void keys(std::uint8_t mask) {
    const std::uint8_t pressed = mask & static_cast<std::uint8_t>(~previous_keys_);
    for (std::uint8_t bit = 0; bit < 8; ++bit)
      if (pressed & (1u << bit)) queue_.emplace_back(glasses_event::KeyPress{bit});
    previous_keys_ = mask;
  }

  void proximity(std::uint8_t byte) {
    const bool nonzero = byte != 0;
    if (nonzero == proximity_) return;
    proximity_ = nonzero;
    if (nonzero) queue_.emplace_back(glasses_event::ProximityFar{});
    else queue_.emplace_back(glasses_event::ProximityNear{});
  }

  HidDeviceHandle device_;
  bool max_;
  std::deque<GlassesEvent> queue_;
  Pending accel_, gyro_, mag_;
  std::uint8_t previous_keys_ = 0;
  bool proximity_ = false;
};

}  // namespace
}  // namespace rokid

GlassesResult<DriverBox> open_rokid(const OpenContext& context) {
  using namespace rokid;
  auto hid = context.hid();
  if (!hid) return tl::unexpected(hid.error());
  for (const auto& info : (*hid)->list()) {
    if (info.vendor_id != kVendorId) continue;
    auto device = open_device(**hid, info);
    if (!device) return tl::unexpected(device.error());
    const bool max = info.product_string && info.product_string->find("Max") != std::string::npos;
    if (auto r = (*device)->set_nonblocking(true); !r) return tl::unexpected(GlassesError::hid(r.error().message));
    return DriverBox(std::make_unique<RokidDriver>(std::move(*device), max));
  }
  return tl::unexpected(GlassesError::not_found());
}

}  // namespace kx::ar_drivers
