#include <gtest/gtest.h>

#include <cstring>

#include <zlib.h>

#include "ar_drivers/brands.hpp"
#include "ar_drivers/nreal_packets.hpp"
#include "platform/hid_fake.hpp"

using namespace kx::ar_drivers;
using namespace kx::ar_drivers::nreal;
using Bytes = std::vector<std::uint8_t>;

namespace {

// An MCU packet as the glasses send it, written from the protocol and not
// with the driver's encoder: 02 ":" category ":" command ":" data ":0:",
// then the CRC-32 (zlib's) of all that as "%8x", ":" and 03, zero-padded to
// 64 bytes. `checksum` replaces the eight checksum characters when given.
Bytes wire(char category, char command, const std::string& data, const char* checksum = nullptr) {
  std::string text = std::string("\x02:") + category + ':' + command + ':' + data + ":0:";
  char field[9];
  std::snprintf(field, sizeof field, "%8lx",
                ::crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  text += checksum ? checksum : field;
  text += ":\x03";
  Bytes out(text.begin(), text.end());
  out.resize(64, 0);
  return out;
}

// The fields of a request the driver wrote (02 ':' c ':' c ':' data ':' ...).
McuPacket request_of(const Bytes& w) {
  EXPECT_GE(w.size(), 7u);
  EXPECT_EQ(w[0], 0x02);
  McuPacket p{static_cast<char>(w[2]), static_cast<char>(w[4]), {}};
  for (std::size_t i = 6; i < w.size() && w[i] != ':'; ++i) p.data += static_cast<char>(w[i]);
  return p;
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
      const McuPacket req = request_of(w);
      requests.push_back(req);
      if (req.command == 'K') return;  // keep-alive: no answer
      for (const auto& b : before_ack) mcu->push_report(b);
      before_ack.clear();
      const char ack = req.category == '\x40' ? 'A' : static_cast<char>(req.category + 1);
      std::string data = req.data;
      if (auto it = answers.find(req.command); it != answers.end()) data = it->second;
      mcu->push_report(wire(ack, req.command, data, reply_checksum));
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
  // When set, every reply carries these eight characters as its checksum.
  const char* reply_checksum = nullptr;
};

}  // namespace

TEST(NrealPackets, McuTextPacketLayoutAndChecks) {
  // The driver's request is the packet the protocol describes.
  auto encoded = encode_mcu_packet({'1', '3', "4"});
  ASSERT_TRUE(encoded);
  const Bytes w(encoded->begin(), encoded->end());
  EXPECT_EQ(w, wire('1', '3', "4"));
  const std::string head(w.begin(), w.begin() + 10);
  EXPECT_EQ(head, "\x02:1:3:4:0:");
  EXPECT_EQ(w[18], ':');
  EXPECT_EQ(w[19], 0x03);
  EXPECT_TRUE(std::all_of(w.begin() + 20, w.end(), [](auto b) { return b == 0; }));
  EXPECT_EQ(*parse_mcu_packet(w), (McuPacket{'1', '3', "4"}));
  EXPECT_FALSE(encode_mcu_packet({'1', '3', std::string(46, 'x')}));

  // A checksum below 0x10000000 is padded with spaces, not zeros.
  int padded = 0;
  for (int i = 0; i < 1000 && padded == 0; ++i) {
    const std::string data = std::to_string(i);
    auto e = encode_mcu_packet({'5', 'L', data});
    const std::size_t field = 10 + data.size();
    if ((*e)[field] == ' ') {
      padded = i;
      EXPECT_EQ(Bytes(e->begin(), e->end()), wire('5', 'L', data));
      EXPECT_NE((*e)[field + 7], ' ');
    }
  }
  EXPECT_NE(padded, 0) << "some text of 0..999 has a checksum below 0x10000000";

  EXPECT_EQ(parse_mcu_packet(Bytes{0x02, 0x03}).error().kind, ParseError::Kind::Malformed);
  EXPECT_EQ(parse_mcu_packet(Bytes(64, 0x02)).error().kind, ParseError::Kind::Malformed);
  EXPECT_EQ(parse_mcu_packet(Bytes{0x02, ':', '5', 0x03}).error().kind, ParseError::Kind::Malformed);
}

TEST(NrealPackets, WhatFollowsTheDataIsNotExamined) {
  struct Case {
    const char* what;
    Bytes packet;
    McuPacket expected;
  };
  auto text = [](const std::string& t) {
    Bytes b(t.begin(), t.end());
    b.resize(64, 0);
    return b;
  };
  const Case cases[] = {
      {"checksum as the protocol computes it", wire('5', 'K', "UP"), {'5', 'K', "UP"}},
      {"checksum that differs", wire('5', 'K', "UP", "deadbeef"), {'5', 'K', "UP"}},
      {"checksum that is not hexadecimal", wire('4', 'C', "NL12345", "  zz  zz"), {'4', 'C', "NL12345"}},
      {"a time stamp and no checksum", text("\x02:5:P:near:1a2b3c\x03"), {'5', 'P', "near"}},
      {"nothing after the data", text("\x02:5:S:\x03"), {'5', 'S', ""}},
      {"data up to the end of the text", text("\x02:5:L:+1F\x03"), {'5', 'L', "+1F"}},
  };
  for (const auto& c : cases) {
    auto p = parse_mcu_packet(c.packet);
    ASSERT_TRUE(p) << c.what << ": " << p.error().message;
    EXPECT_EQ(*p, c.expected) << c.what;
  }
}

TEST(NrealLightDriver, StartsWhenReplyChecksumsDiffer) {
  FakeLight light;
  light.reply_checksum = "0bad0bad";
  auto driver = light.open();
  ASSERT_TRUE(driver) << driver.error().debug();
  EXPECT_EQ(light.requests.size(), 3u) << "each start-up message acknowledged";
  auto serial = (*driver)->serial();
  ASSERT_TRUE(serial) << serial.error().debug();
  EXPECT_EQ(*serial, "NL12345");
  light.answers['3'] = "3";
  auto mode = (*driver)->get_setting(SettingKind::DisplayMode);
  ASSERT_TRUE(mode) << mode.error().debug();
  EXPECT_EQ(mode->value, 2);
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
  auto other_crc = wire('5', 'K', "UP", "01234567");
  const Case cases[] = {
      {wire('5', 'K', "UP"), "key0"},        {wire('5', 'K', "DN"), "key1"},
      {wire('5', 'L', "+1F"), "light31"},    {wire('5', 'L', "1FFFF"), "imu"},
      {wire('5', 'P', "near"), "near"},      {wire('5', 'P', "away"), "far"},
      {wire('5', 'S', "whatever"), "signal"}, {wire('6', 'K', "UP"), "imu"},
      {other_crc, "key0"},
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
