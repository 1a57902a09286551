#include <gtest/gtest.h>

#include <cstring>

#include "ar_drivers/brands.hpp"
#include "ar_drivers/nreal_packets.hpp"
#include "ar_drivers/xreal_air_packets.hpp"
#include "platform/hid_fake.hpp"

using namespace kx::ar_drivers;
using namespace kx::ar_drivers::nreal;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes wire(char category, char command, std::string data) {
  auto w = encode_mcu_packet({category, command, std::move(data)});
  return Bytes(w->begin(), w->end());
}

template <class T>
void put(Bytes& b, std::size_t at, T v) {
  std::memcpy(&b[at], &v, sizeof v);
}
Bytes sensor(std::uint64_t ts, std::array<std::int32_t, 3> g, std::array<std::int32_t, 3> a, std::uint32_t div = 1) {
  Bytes b(128, 0);
  b[0] = 0x01;
  put(b, 44, ts);
  put(b, 52, std::uint32_t{1});
  put(b, 56, div);
  put(b, 80, std::uint32_t{1});
  put(b, 84, std::uint32_t{2});
  for (std::size_t i = 0; i < 3; ++i) {
    put(b, 60 + 4 * i, g[i]);
    put(b, 88 + 4 * i, a[i]);
  }
  return b;
}

struct FakeLight {
  FakeLight() {
    mcu = fake->add_device({.path = "m", .vendor_id = 0x0486, .product_id = 0x573C});
    bridge = fake->add_device({.path = "b", .vendor_id = 0x05A9, .product_id = 0x0680});
    bridge->on_write([this](const Bytes& w) {
      Bytes reply(128, 0);
      reply[0] = 0x02;
      if (w[1] == bridge::kConfigChunk && config_pos < config.size()) {
        const std::size_t n = std::min<std::size_t>(50, config.size() - config_pos);
        reply[1] = 1;
        reply[2] = static_cast<std::uint8_t>(n);
        std::memcpy(&reply[3], config.data() + config_pos, n);
        config_pos += n;
      }
      bridge->push_report(reply);
    });
    mcu->on_write([this](const Bytes& w) {
      auto req = parse_mcu_packet(w);
      ASSERT_TRUE(req);
      requests.push_back(*req);
      if (req->command == 'K') return;  // keep-alive: no answer
      for (const auto& b : before_ack) mcu->push_report(b);
      before_ack.clear();
      const char ack = req->category == '\x40' ? 'A' : static_cast<char>(req->category + 1);
      std::string data = req->data;
      if (auto it = answers.find(req->command); it != answers.end()) data = it->second;
      mcu->push_report(wire(ack, req->command, data));
    });
  }
  GlassesResult<DriverBox> open() {
    auto access = HidAccess::create(fake);
    return open_nreal_light(OpenContext{[access] { return access; }, std::nullopt});
  }
  std::shared_ptr<kx::platform::FakeHidBackend> fake = std::make_shared<kx::platform::FakeHidBackend>();
  std::shared_ptr<kx::platform::FakeHidScript> mcu, bridge;
  // 40 bytes of preamble, an outdated block, then the block in use.
  std::string config = std::string(40, 'h') + "\n\n{\"IMU\":{}}\n\nxx\n\n{\"IMU\":{\"device_1\":{\"accel_bias\":[0.5,1,2],"
                       "\"gyro_bias\":[0.1,0.2,0.3]}}}\n\ntrailer";
  std::size_t config_pos = 0;
  std::vector<McuPacket> requests;
  std::map<char, std::string> answers{{'C', "NL12345"}, {'3', "1"}};
  std::vector<Bytes> before_ack;
};

}  // namespace

TEST(NrealPackets, McuTextPacketLayoutAndChecks) {
  auto w = wire('1', '3', "4");
  const std::string head(w.begin(), w.begin() + 10);
  EXPECT_EQ(head, "\x02:1:3:4:0:");
  const auto crc = kx::ar_drivers::xreal_air::crc32(std::span<const std::uint8_t>(w.data(), 10));
  char expected[9];
  std::snprintf(expected, sizeof expected, "%8x", crc);
  EXPECT_EQ(std::string(w.begin() + 10, w.begin() + 18), expected);
  EXPECT_EQ(w[18], ':');
  EXPECT_EQ(w[19], 0x03);
  EXPECT_TRUE(std::all_of(w.begin() + 20, w.end(), [](auto b) { return b == 0; }));
  EXPECT_EQ(*parse_mcu_packet(w), (McuPacket{'1', '3', "4"}));
  EXPECT_FALSE(encode_mcu_packet({'1', '3', std::string(46, 'x')}));

  // Find a text whose checksum needs padding: spaces, not zeros.
  for (int i = 0; i < 1000; ++i) {
    auto p = wire('5', 'L', std::to_string(i));
    const auto d = std::to_string(i).size();
    if (p[9 + d] == ' ') {
      EXPECT_NE(p[9 + d + 7], ' ');
      break;
    }
  }

  Bytes bad = w;
  bad[6] = '3';  // the data character
  EXPECT_EQ(parse_mcu_packet(bad).error().kind, ParseError::Kind::BadChecksum);
  EXPECT_EQ(parse_mcu_packet(Bytes{0x02, 0x03}).error().kind, ParseError::Kind::Malformed);
  EXPECT_EQ(parse_mcu_packet(Bytes(64, 0x02)).error().kind, ParseError::Kind::Malformed);
  EXPECT_EQ(parse_mcu_packet(Bytes{0x02, ':', '5', 0x03}).error().kind, ParseError::Kind::Malformed);
}

TEST(NrealLightDriver, StartUpReadsTheLastConfigBlockAndStreams) {
  FakeLight light;
  auto driver = light.open();
  ASSERT_TRUE(driver) << driver.error().debug();
  std::vector<std::uint8_t> bridge_commands;
  for (const auto& w : light.bridge->writes()) bridge_commands.push_back(w[1]);
  ASSERT_GE(bridge_commands.size(), 4u);
  EXPECT_EQ(bridge_commands.front(), bridge::kStream);
  EXPECT_EQ(light.bridge->writes().front()[2], 0);
  EXPECT_EQ(bridge_commands[1], bridge::kConfigStart);
  EXPECT_EQ(bridge_commands.back(), bridge::kStream);
  EXPECT_EQ(light.bridge->writes().back()[2], 1);
  ASSERT_EQ(light.requests.size(), 3u);
  EXPECT_EQ(light.requests[0], (McuPacket{'\x40', '3', "1"}));
  EXPECT_EQ(light.requests[1], (McuPacket{'1', 'L', "1"}));
  EXPECT_EQ(light.requests[2], (McuPacket{'1', 'N', "1"}));

  light.bridge->push_report(Bytes{0x01, 0x00});                     // short: dropped
  light.bridge->push_report(sensor(1, {1, 1, 1}, {1, 1, 1}, 0));     // zero divisor: dropped
  light.bridge->push_report(sensor(7'000'999, {57, 0, -57}, {2, 2, 0}));
  auto e = (*driver)->read_event();
  ASSERT_TRUE(e) << e.error().debug();
  auto s = std::get<glasses_event::ImuSample>(*e);
  EXPECT_EQ(s.timestamp, 7000u);
  EXPECT_NEAR(s.gyroscope.x, 0.9948 - 0.1, 1e-4);
  EXPECT_NEAR(s.gyroscope.y, 0.2, 1e-6);
  EXPECT_NEAR(s.gyroscope.z, 0.9948 + 0.3, 1e-4);
  EXPECT_NEAR(s.accelerometer.x, 9.81 - 0.5, 1e-5);
  EXPECT_NEAR(s.accelerometer.y, -(9.81 - 1), 1e-5);
  EXPECT_NEAR(s.accelerometer.z, 2.0, 1e-6);
  EXPECT_EQ(*(*driver)->serial(), "NL12345");
}

TEST(NrealLightDriver, McuMessagesBecomeEvents) {
  FakeLight light;
  auto driver = light.open();
  ASSERT_TRUE(driver);
  struct Case {
    Bytes packet;
    std::string expected;
  };
  auto bad_crc = wire('5', 'K', "UP");
  bad_crc[12] ^= 1;
  const Case cases[] = {
      {wire('5', 'K', "UP"), "key0"},        {wire('5', 'K', "DN"), "key1"},
      {wire('5', 'L', "+1F"), "light31"},    {wire('5', 'L', "1FFFF"), "imu"},
      {wire('5', 'P', "near"), "near"},      {wire('5', 'P', "away"), "far"},
      {wire('5', 'S', "whatever"), "signal"}, {wire('6', 'K', "UP"), "imu"},
      {bad_crc, "imu"},
  };
  for (const auto& c : cases) {
    light.mcu->push_report(c.packet);
    light.bridge->push_report(sensor(0, {}, {}));
    auto e = (*driver)->read_event();
    ASSERT_TRUE(e) << c.expected;
    std::string got = std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, glasses_event::KeyPress>) return "key" + std::to_string(v.key);
          else if constexpr (std::is_same_v<T, glasses_event::AmbientLight>) return "light" + std::to_string(v.value);
          else if constexpr (std::is_same_v<T, glasses_event::ProximityNear>) return "near";
          else if constexpr (std::is_same_v<T, glasses_event::ProximityFar>) return "far";
          else if constexpr (std::is_same_v<T, glasses_event::DeviceSignal>) return "signal";
          else if constexpr (std::is_same_v<T, glasses_event::ImuSample>) return "imu";
          else return "?";
        },
        *e);
    EXPECT_EQ(got, c.expected);
    if (got != "imu") {
      ASSERT_TRUE((*driver)->read_event());  // the queued sample
    }
  }
}

TEST(NrealLightDriver, DisplayModeKeepsUnrelatedMessagesForLater) {
  FakeLight light;
  auto driver = light.open();
  ASSERT_TRUE(driver);
  light.answers.erase('3');
  light.before_ack.push_back(wire('5', 'P', "near"));
  ASSERT_TRUE((*driver)->set_setting({SettingKind::DisplayMode, 3}));
  EXPECT_EQ(light.requests.back(), (McuPacket{'1', '3', "4"}));
  light.answers['3'] = "4";
  EXPECT_EQ((*driver)->get_setting(SettingKind::DisplayMode)->value, 1) << "'4' reads as 1";
  EXPECT_TRUE(std::holds_alternative<glasses_event::ProximityNear>(*(*driver)->read_event()));

  const auto n = light.requests.size();
  EXPECT_EQ((*driver)->set_setting({SettingKind::DisplayMode, 1}).error().message(), "Display mode not supported");
  EXPECT_EQ(light.requests.size(), n);
  light.answers['3'] = "9";
  EXPECT_EQ((*driver)->set_setting({SettingKind::DisplayMode, 0}).error().message(), "Display mode setting unsuccessful");
}

TEST(NrealLightDriver, KeepAliveAfterAQuarterSecond) {
  FakeLight light;
  auto driver = light.open();
  ASSERT_TRUE(driver);
  std::this_thread::sleep_for(std::chrono::milliseconds(260));
  light.bridge->push_report(sensor(0, {}, {}));
  ASSERT_TRUE((*driver)->read_event());
  EXPECT_EQ(light.requests.back(), (McuPacket{'\x40', 'K', "x"}));
}
