// The Nreal Light driver: a text-protocol MCU (keys, proximity, ambient
// light, display mode, serial) beside a sensor bridge that streams the IMU.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>

#include "ar_drivers/brands.hpp"
#include "ar_drivers/nreal_packets.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "common_qor/json/json.hpp"
#include "common_qor/json/value.hpp"

namespace kx::ar_drivers {
namespace nreal {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kTarget = "ar_drivers::nreal_light";
constexpr int kReadWaitMs = 250;
constexpr int kMaxUnrelated = 64;
constexpr auto kKeepAliveEvery = std::chrono::milliseconds(250);
// Set-aside MCU messages beyond this are dropped, oldest first.
constexpr std::size_t kMaxPending = 256;
constexpr std::size_t kMaxConfigBytes = 1u << 20;

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

struct Biases {
  glm::vec3 accel{0.0f};
  glm::vec3 gyro{0.0f};
};

glm::vec3 read_bias(const kx::json::Value* array) {
  glm::vec3 out{0.0f};
  if (!array) return out;
  for (std::size_t i = 0; i < 3; ++i)
    if (const auto* v = array->at(i); v && v->is_number()) out[static_cast<int>(i)] = static_cast<float>(*v->as_f64());
  return out;
}

/// The last JSON block of the configuration: "\n\n{" ... "\n\n".
GlassesResult<kx::json::Value> find_config_json(const std::vector<std::uint8_t>& bytes) {
  std::optional<kx::json::Value> found;
  for (std::size_t p = 40; p + 4 < bytes.size(); ++p) {
    if (bytes[p] != '\n' || bytes[p + 1] != '\n' || bytes[p + 2] != '{') continue;
    const std::string rest(bytes.begin() + static_cast<std::ptrdiff_t>(p + 2), bytes.end());
    if (!kx::is_valid_utf8(rest)) return tl::unexpected(GlassesError::other("Invalid glasses config format (no start token)"));
    const auto end = rest.find("\n\n");
    if (end == std::string::npos) return tl::unexpected(GlassesError::other("Invalid glasses config format (no end token)"));
    auto value = kx::json::from_str<kx::json::Value>(std::string_view(rest).substr(0, end));
    if (!value) return tl::unexpected(GlassesError::other("Invalid glasses config format (JSON parse error)"));
    found = std::move(*value);
  }
  if (!found) return tl::unexpected(GlassesError::other("Invalid glasses config format (no start token)"));
  return std::move(*found);
}

class NrealLightDriver final : public GlassesDriver {
 public:
  NrealLightDriver(HidDeviceHandle mcu, HidDeviceHandle bridge) : mcu_(std::move(mcu)), bridge_(std::move(bridge)) {}

  GlassesResult<void> start() {
    if (auto r = bridge_exchange(bridge::kStream, 0); !r) return tl::unexpected(r.error());
    if (auto r = bridge_exchange(bridge::kConfigStart, 0); !r) return tl::unexpected(r.error());
    std::vector<std::uint8_t> config;
    for (;;) {
      auto reply = bridge_exchange(bridge::kConfigChunk, 0);
      if (!reply) return tl::unexpected(reply.error());
      auto chunk = parse_config_chunk(*reply);
      if (!chunk) return tl::unexpected(GlassesError::other_string("Invalid glasses config chunk: " + chunk.error().message));
      if (!chunk->more) break;
      config.insert(config.end(), chunk->bytes.begin(), chunk->bytes.end());
      if (config.size() > kMaxConfigBytes) return tl::unexpected(GlassesError::other("Glasses config too long"));
    }
    auto json = find_config_json(config);
    if (!json) return tl::unexpected(json.error());
    const auto* device = json->find("IMU") ? json->find("IMU")->find("device_1") : nullptr;
    if (!device) print_line("Warning: IMU device configuration not found, using default biases");
    else {
      biases_.accel = read_bias(device->find("accel_bias"));
      biases_.gyro = read_bias(device->find("gyro_bias"));
    }
    if (auto r = bridge_exchange(bridge::kStream, 1); !r) return tl::unexpected(r.error());
    last_keep_alive_ = Clock::now();
    for (auto [category, command] : {std::pair{'\x40', '3'}, std::pair{'1', 'L'}, std::pair{'1', 'N'}})
      if (auto r = mcu_exchange(category, command, "1"); !r) return tl::unexpected(r.error());
    return {};
  }

  GlassesResult<GlassesEvent> read_event() override {
    if (Clock::now() - last_keep_alive_ > kKeepAliveEvery) {
      if (auto w = write_mcu({'\x40', 'K', "x"}); !w) return tl::unexpected(w.error());
      last_keep_alive_ = Clock::now();
    }
    std::optional<McuPacket> packet;
    if (!pending_.empty()) {
      packet = std::move(pending_.front());
      pending_.pop_front();
    } else {
      auto read = read_mcu(0);
      if (!read) return tl::unexpected(read.error());
      packet = std::move(*read);
    }
    if (packet && packet->category == '5')
      if (auto event = mcu_event(*packet)) return std::move(*event);
    return read_sample();
  }

  GlassesResult<std::string> serial() override {
    auto data = mcu_exchange('3', 'C', "x");
    if (!data) return tl::unexpected(data.error());
    if (!kx::is_valid_utf8(*data)) return tl::unexpected(GlassesError::other("Serial number was not utf-8"));
    return std::move(*data);
  }

  std::string_view name() const override { return "Nreal Light"; }
  std::vector<SettingKind> supported_settings() override { return {SettingKind::DisplayMode}; }

  GlassesResult<void> set_setting(GlassesSetting setting) override {
    if (setting.kind != SettingKind::DisplayMode) return tl::unexpected(GlassesError::not_implemented());
    static constexpr char kCodes[] = {'1', 0, '3', '4', '2'};
    if (setting.value >= sizeof kCodes || kCodes[setting.value] == 0)
      return tl::unexpected(GlassesError::other("Display mode not supported"));
    const char code = kCodes[setting.value];
    auto reply = mcu_exchange('1', '3', std::string(1, code));
    if (!reply) return tl::unexpected(reply.error());
    if (reply->empty() || (*reply)[0] != code) return tl::unexpected(GlassesError::other("Display mode setting unsuccessful"));
    return {};
  }

  GlassesResult<GlassesSetting> get_setting(SettingKind kind) override {
    if (kind != SettingKind::DisplayMode) return tl::unexpected(GlassesError::not_implemented());
    auto reply = mcu_exchange('3', '3', "x");
    if (!reply) return tl::unexpected(reply.error());
    const char c = reply->empty() ? 0 : (*reply)[0];
    switch (c) {
      case '1': return GlassesSetting{SettingKind::DisplayMode, 0};
      case '2':
      case '4': return GlassesSetting{SettingKind::DisplayMode, 1};
      case '3': return GlassesSetting{SettingKind::DisplayMode, 2};
      default: return tl::unexpected(GlassesError::other("Unknown display mode"));
    }
  }

 private:
  GlassesResult<void> write_mcu(const McuPacket& p) {
    auto wire = encode_mcu_packet(p);
    if (!wire) return tl::unexpected(GlassesError::other("Packet serialization failed"));
    if (auto w = mcu_->write(*wire); !w) return tl::unexpected(GlassesError::hid(w.error().message));
    return {};
  }

  /// One MCU packet, or none when nothing came within `wait_ms`. A packet
  /// that fails its framing is logged and dropped (none).
  GlassesResult<std::optional<McuPacket>> read_mcu(int wait_ms) {
    std::array<std::uint8_t, kMcuPacketSize> buffer{};
    auto n = mcu_->read_timeout(buffer, wait_ms);
    if (!n) return tl::unexpected(GlassesError::hid(n.error().message));
    if (*n == 0) return std::optional<McuPacket>{};
    auto packet = parse_mcu_packet(std::span<const std::uint8_t>(buffer.data(), *n));
    if (!packet) {
      KX_WARN(kTarget, "dropped MCU packet: {}", packet.error().message);
      return std::optional<McuPacket>{};
    }
    return std::optional<McuPacket>(std::move(*packet));
  }

  GlassesResult<std::string> mcu_exchange(char category, char command, std::string data) {
    if (auto w = write_mcu({category, command, std::move(data)}); !w) return tl::unexpected(w.error());
    const char ack = static_cast<char>(category == '\x40' ? 'A' : category + 1);
    std::array<std::uint8_t, kMcuPacketSize> buffer{};
    for (int i = 0; i < kMaxUnrelated; ++i) {
      buffer.fill(0);
      auto n = mcu_->read_timeout(buffer, kReadWaitMs);
      if (!n) return tl::unexpected(GlassesError::hid(n.error().message));
      if (*n == 0) return tl::unexpected(GlassesError::packet_timeout());
      auto packet = parse_mcu_packet(std::span<const std::uint8_t>(buffer.data(), *n));
      if (!packet) {
        KX_WARN(kTarget, "dropped MCU packet: {}", packet.error().message);
        continue;
      }
      if (packet->category == ack && packet->command == command) return std::move(packet->data);
      if (pending_.size() >= kMaxPending) pending_.pop_front();
      pending_.push_back(std::move(*packet));
    }
    return tl::unexpected(GlassesError::other("Received too many unrelated packets"));
  }

  GlassesResult<std::array<std::uint8_t, kBridgeReportSize>> bridge_exchange(std::uint8_t command, std::uint8_t data) {
    const auto bytes = encode_bridge_command(command, data);
    if (auto w = bridge_->write(bytes); !w) return tl::unexpected(GlassesError::hid(w.error().message));
    std::array<std::uint8_t, kBridgeReportSize> buffer{};
    for (int i = 0; i < kMaxUnrelated; ++i) {
      buffer.fill(0);
      auto n = bridge_->read_timeout(buffer, kReadWaitMs);
      if (!n) return tl::unexpected(GlassesError::hid(n.error().message));
      if (*n == 0) return tl::unexpected(GlassesError::packet_timeout());
      if (buffer[0] == 0x02) return buffer;
    }
    return tl::unexpected(GlassesError::other("Couldn't get acknowledgement to command"));
  }

  /// The event of a category '5' message; none for messages without one
  /// and for bad ambient light values (logged and dropped).
  std::optional<GlassesEvent> mcu_event(const McuPacket& p) {
    switch (p.command) {
      case 'K':
        if (p.data == "UP") return glasses_event::KeyPress{0};
        if (p.data == "DN") return glasses_event::KeyPress{1};
        return std::nullopt;
      case 'L': {
        if (!kx::is_valid_utf8(p.data)) {
          KX_WARN(kTarget, "dropped ambient light message: Invalid utf-8 in ambient light msg");
          return std::nullopt;
        }
        std::string_view digits = p.data;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        std::uint16_t value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
          KX_WARN(kTarget, "dropped ambient light message: Invalid number in ambient light msg");
          return std::nullopt;
        }
        return glasses_event::AmbientLight{value};
      }
      case 'P':
        if (p.data == "near") return glasses_event::ProximityNear{};
        if (p.data == "away") return glasses_event::ProximityFar{};
        return std::nullopt;
      case 'S': return glasses_event::DeviceSignal{};
      default: return std::nullopt;
    }
  }

  GlassesResult<GlassesEvent> read_sample() {
    std::array<std::uint8_t, kBridgeReportSize> buffer{};
    for (int i = 0; i < kMaxUnrelated; ++i) {
      buffer.fill(0);
      auto n = bridge_->read_timeout(buffer, kReadWaitMs);
      if (!n) return tl::unexpected(GlassesError::hid(n.error().message));
      if (*n == 0) return tl::unexpected(GlassesError::packet_timeout());
      auto report = parse_sensor_report(std::span<const std::uint8_t>(buffer.data(), *n));
      if (!report) {
        if (report.error().kind != ParseError::Kind::WrongType)
          KX_WARN(kTarget, "dropped sensor report: {}", report.error().message);
        continue;
      }
      auto scale = [](std::int32_t raw, std::uint32_t mul, std::uint32_t div, float unit) {
        return static_cast<float>(raw) * static_cast<float>(mul) / static_cast<float>(div) * unit;
      };
      glm::vec3 a, g;
      for (int k = 0; k < 3; ++k) {
        const auto idx = static_cast<std::size_t>(k);
        a[k] = scale(report->accel[idx], report->accel_multiplier, report->accel_divisor, 9.81f);
        g[k] = scale(report->gyro[idx], report->gyro_multiplier, report->gyro_divisor, 0.017453292f);
      }
      glasses_event::ImuSample s;
      s.timestamp = report->timestamp_ns / 1000;
      s.accelerometer = {a.x - biases_.accel.x, -(a.y - biases_.accel.y), -(a.z - biases_.accel.z)};
      s.gyroscope = {g.x - biases_.gyro.x, -(g.y - biases_.gyro.y), -(g.z - biases_.gyro.z)};
      return s;
    }
    return tl::unexpected(GlassesError::packet_timeout());
  }

  HidDeviceHandle mcu_;
  HidDeviceHandle bridge_;
  std::deque<McuPacket> pending_;
  Clock::time_point last_keep_alive_{};
  Biases biases_;
};

}  // namespace
}  // namespace nreal

GlassesResult<DriverBox> open_nreal_light(const OpenContext& context) {
  using namespace nreal;
  auto hid = context.hid();
  if (!hid) return tl::unexpected(hid.error());
  auto mcu = (*hid)->open_ids(kMcuVendorId, kMcuProductId);
  if (!mcu) return tl::unexpected(mcu.error());
  auto bridge = (*hid)->open_ids(kBridgeVendorId, kBridgeProductId);
  if (!bridge) return tl::unexpected(bridge.error());
  auto driver = std::make_unique<NrealLightDriver>(std::move(*mcu), std::move(*bridge));
  if (auto r = driver->start(); !r) return tl::unexpected(r.error());
  return DriverBox(std::move(driver));
}

}  // namespace kx::ar_drivers
