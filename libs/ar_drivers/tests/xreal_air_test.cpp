#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <zlib.h>

#include "ar_drivers/brands.hpp"
#include "ar_drivers/xreal_air.hpp"
#include "ar_drivers/xreal_air_packets.hpp"
#include "platform/hid_fake.hpp"

using namespace kx::ar_drivers;
using namespace kx::ar_drivers::xreal_air;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes packet_of(const OutputReport& report) { return Bytes(report.begin() + 1, report.end()); }

// Replies as the glasses send them, written from the protocol's tables
// (little-endian fields, zlib's CRC-32 over [5, 5 + length)) and not with
// the driver's encoders. `checksum` replaces the computed one when given.
std::uint32_t zlib_crc(const Bytes& p, std::size_t from, std::size_t n) {
  return static_cast<std::uint32_t>(::crc32(0L, p.data() + from, static_cast<uInt>(n)));
}
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// 0 head FD | 1 crc32 | 5 length = data + 17 | 7 request id | 11 timestamp |
// 15 command | 17 reserved | 22 data.
Bytes mcu_reply(std::uint16_t command, const Bytes& data, std::optional<std::uint32_t> checksum = {}) {
  Bytes p(64, 0);
  const std::size_t length = data.size() + 17;
  p[0] = 0xFD;
  p[5] = static_cast<std::uint8_t>(length);
  put_u32(p, 7, 0x1337);
  p[15] = static_cast<std::uint8_t>(command);
  p[16] = static_cast<std::uint8_t>(command >> 8);
  std::copy(data.begin(), data.end(), p.begin() + 22);
  put_u32(p, 1, checksum.value_or(zlib_crc(p, 5, length)));
  return p;
}
// 0 head AA | 1 crc32 | 5 length = data + 3 | 7 command | 8 data.
Bytes imu_reply(std::uint8_t command, const Bytes& data, std::optional<std::uint32_t> checksum = {}) {
  Bytes p(64, 0);
  const std::size_t length = data.size() + 3;
  p[0] = 0xAA;
  p[5] = static_cast<std::uint8_t>(length);
  p[7] = command;
  std::copy(data.begin(), data.end(), p.begin() + 8);
  put_u32(p, 1, checksum.value_or(zlib_crc(p, 5, length)));
  return p;
}

void put_i24(Bytes& b, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 3; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
template <class T>
void put_le(Bytes& b, std::size_t at, T v) {
  std::memcpy(&b[at], &v, sizeof v);
}

Bytes sensor_report(std::uint64_t ts_ns, std::array<std::int32_t, 3> gyro, std::array<std::int32_t, 3> accel,
                    std::uint16_t gmul = 1, std::uint32_t gdiv = 1, std::uint16_t amul = 1, std::uint32_t adiv = 1) {
  Bytes b(64, 0);
  b[0] = 0x01;
  b[1] = 0x02;
  put_le(b, 4, ts_ns);
  put_le(b, 12, gmul);
  put_le(b, 14, gdiv);
  for (std::size_t i = 0; i < 3; ++i) put_i24(b, 18 + 3 * i, gyro[i]);
  put_le(b, 27, amul);
  put_le(b, 29, adiv);
  for (std::size_t i = 0; i < 3; ++i) put_i24(b, 33 + 3 * i, accel[i]);
  return b;
}

// A pair of Air glasses on a fake HID bus: the IMU interface answers the
// configuration commands, the MCU interface answers from a table.
struct FakeAir {
  explicit FakeAir(std::uint16_t pid = 0x0424, int imu_if = 3, int mcu_if = 4) {
    imu = fake->add_device({.path = "imu", .vendor_id = 0x3318, .product_id = pid, .interface_number = imu_if});
    mcu = fake->add_device({.path = "mcu", .vendor_id = 0x3318, .product_id = pid, .interface_number = mcu_if});
    // Requests arrive as 65 bytes: report id 0, then the packet.
    imu->on_write([this](const Bytes& out) {
      ASSERT_EQ(out.size(), 65u);
      ASSERT_EQ(out[1], 0xAA);
      const std::uint8_t command = out[1 + 7];
      imu_commands.push_back(command);
      Bytes data;
      if (command == imu_cmd::kConfigLength) {
        auto n = static_cast<std::uint32_t>(config.size());
        data = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n >> 16),
                static_cast<std::uint8_t>(n >> 24)};
      } else if (command == imu_cmd::kConfigChunk) {
        std::size_t take = std::min<std::size_t>(chunk_size, config.size() - config_pos);
        data.assign(config.begin() + static_cast<std::ptrdiff_t>(config_pos),
                    config.begin() + static_cast<std::ptrdiff_t>(config_pos + take));
        config_pos += take;
      }
      imu->push_report(imu_reply(command, data, reply_checksum));
    });
    mcu->on_write([this](const Bytes& out) {
      ASSERT_EQ(out.size(), 65u);
      ASSERT_EQ(out[1], 0xFD);
      const auto command = static_cast<std::uint16_t>(out[1 + 15] | (out[1 + 16] << 8));
      std::optional<Bytes> reply;
      {
        std::lock_guard lock(replies_mutex);
        if (auto it = mcu_replies.find(command); it != mcu_replies.end()) reply = it->second;
      }
      if (reply) mcu->push_report(mcu_reply(command, *reply, reply_checksum));
    });
  }
  GlassesResult<DriverBox> open() {
    auto access = HidAccess::create(fake);
    return open_xreal_air(OpenContext{[access] { return access; }, std::nullopt});
  }

  std::shared_ptr<kx::platform::FakeHidBackend> fake = std::make_shared<kx::platform::FakeHidBackend>();
  std::shared_ptr<kx::platform::FakeHidScript> imu, mcu;
  std::string config = R"({"IMU":{"device_1":{"accel_bias":[0.1,0.2,0.3],"gyro_bias":[0.01,"x",0.03]}}})";
  std::size_t config_pos = 0;
  std::size_t chunk_size = 20;
  // Set before open: every reply carries this checksum field instead of the
  // computed one (read by the heartbeat's thread too, hence fixed early).
  std::optional<std::uint32_t> reply_checksum;
  std::vector<std::uint8_t> imu_commands;
  // Commands written to the MCU, decoded from the fake's thread-safe record.
  std::vector<std::uint16_t> mcu_commands() const {
    std::vector<std::uint16_t> out;
    for (const auto& w : mcu->writes()) out.push_back(static_cast<std::uint16_t>(w[16] | (w[17] << 8)));
    return out;
  }
  // The Xbx heartbeat writes from its own thread: replies are guarded.
  void set_reply(std::uint16_t command, Bytes reply) {
    std::lock_guard lock(replies_mutex);
    mcu_replies[command] = std::move(reply);
  }
  void drop_reply(std::uint16_t command) {
    std::lock_guard lock(replies_mutex);
    mcu_replies.erase(command);
  }
  std::mutex replies_mutex;
  std::map<std::uint16_t, Bytes> mcu_replies{{mcu::kGetSerial, {0, 'A', 'B', '1'}}};  // guarded by replies_mutex
};

}  // namespace

TEST(XrealAirPackets, ChecksumAndRequestLayout) {
  const std::string check = "123456789";
  EXPECT_EQ(crc32(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())), 0xCBF43926u);

  const std::uint8_t data[] = {0x01};
  auto r = encode_mcu_request(0x08, data);
  EXPECT_EQ(r[0], 0x00) << "report id";
  EXPECT_EQ(r[1], 0xFD);
  EXPECT_EQ(r[6], 18) << "length = data + 17";
  EXPECT_EQ(r[8], 0x37);
  EXPECT_EQ(r[9], 0x13);
  EXPECT_EQ(r[16], 0x08);
  EXPECT_EQ(r[23], 0x01);
  const std::uint32_t crc = crc32(std::span<const std::uint8_t>(r.data() + 6, 18));
  std::uint32_t field;
  std::memcpy(&field, &r[2], 4);
  EXPECT_EQ(field, crc);
  EXPECT_TRUE(std::all_of(r.begin() + 24, r.end(), [](auto b) { return b == 0; }));

  auto p = packet_of(r);
  auto ok = parse_mcu_reply(p);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->command, 0x08);
  EXPECT_EQ(ok->data, Bytes{1});

  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    ParseError::Kind kind;
  };
  const Case cases[] = {
      {"length below 17", [](Bytes& b) { b[5] = 16; }, ParseError::Kind::BadLength},
      {"length past the packet", [](Bytes& b) { b[5] = 60; }, ParseError::Kind::BadLength},
      {"wrong head", [](Bytes& b) { b[0] = 0xAA; }, ParseError::Kind::BadHead},
      {"truncated", [](Bytes& b) { b.resize(10); }, ParseError::Kind::TooShort},
  };
  for (const auto& c : cases) {
    Bytes b = p;
    c.damage(b);
    auto e = parse_mcu_reply(b);
    ASSERT_FALSE(e) << c.what;
    EXPECT_EQ(e.error().kind, c.kind) << c.what;
  }
}

TEST(XrealAirPackets, ImuInterfaceReplies) {
  const std::uint8_t data[] = {0x10, 0x00, 0x00, 0x00};
  auto p = packet_of(encode_imu_command(imu_cmd::kConfigLength, data));
  EXPECT_EQ(p[0], 0xAA);
  EXPECT_EQ(p[5], 7) << "length = data + 3";
  auto ok = parse_imu_command_reply(p);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->data, Bytes(std::begin(data), std::end(data)));
  Bytes bad = p;
  bad[5] = 62;
  EXPECT_EQ(parse_imu_command_reply(bad).error().kind, ParseError::Kind::BadLength);
  EXPECT_EQ(parse_imu_command_reply(sensor_report(0, {}, {})).error().kind, ParseError::Kind::WrongType);
}

TEST(XrealAirPackets, RepliesAreTakenWithoutCheckingTheirChecksum) {
  // A reply of the serial command, "AB", checksum as zlib computes it.
  const Bytes good = mcu_reply(mcu::kGetSerial, {0, 'A', 'B'});
  for (std::uint32_t field : {zlib_crc(good, 5, 20), 0u, 0xDEADBEEFu, ~zlib_crc(good, 5, 20)}) {
    auto r = parse_mcu_reply(mcu_reply(mcu::kGetSerial, {0, 'A', 'B'}, field));
    ASSERT_TRUE(r) << std::hex << field << ": " << r.error().message;
    EXPECT_EQ(r->command, mcu::kGetSerial);
    EXPECT_EQ(r->data, (Bytes{0, 'A', 'B'}));
    auto i = parse_imu_command_reply(imu_reply(imu_cmd::kConfigLength, {0x10, 0, 0, 0}, field));
    ASSERT_TRUE(i) << std::hex << field << ": " << i.error().message;
    EXPECT_EQ(i->data, (Bytes{0x10, 0, 0, 0}));
  }
}

TEST(XrealAirPackets, SensorReportDecodesToSamples) {
  // Gyro multiplier 1, divisor 1, raw x 57 -> 57 deg/s; FF FF FF is -1.
  auto bytes = sensor_report(1'234'567'891, {57, -1, 2}, {1, 0, -2}, 1, 1, 2, 4);
  auto report = parse_sensor_report(bytes);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->gyro[1], -1);
  auto s = to_imu_sample(*report, Biases{{0.1f, 0.2f, 0.3f}, {0.01f, 0.02f, 0.03f}});
  EXPECT_EQ(s.timestamp, 1'234'567u);
  EXPECT_NEAR(s.gyroscope.x, 0.9948 + 0.01, 1e-4);
  EXPECT_NEAR(s.gyroscope.y, -0.017453292 + 0.03, 1e-6) << "y takes the z bias";
  EXPECT_NEAR(s.gyroscope.z, 2 * 0.017453292 + 0.02, 1e-6);
  EXPECT_NEAR(s.accelerometer.x, 0.5 * 9.81 + 0.1, 1e-5);
  EXPECT_NEAR(s.accelerometer.y, 0.3, 1e-6);
  EXPECT_NEAR(s.accelerometer.z, -9.81 + 0.2, 1e-5);
  EXPECT_FALSE(s.magnetometer);

  Bytes other = bytes;
  other[1] = 0x03;
  EXPECT_EQ(parse_sensor_report(other).error().kind, ParseError::Kind::WrongType);
  EXPECT_EQ(parse_sensor_report(std::span(bytes).first(41)).error().kind, ParseError::Kind::TooShort);
  EXPECT_EQ(parse_sensor_report(sensor_report(0, {}, {}, 1, 0)).error().kind, ParseError::Kind::BadValue);
}

TEST(XrealAirDriver, OpensReadsBiasesAndStreamsSamples) {
  FakeAir air;
  auto driver = air.open();
  ASSERT_TRUE(driver) << driver.error().debug();
  EXPECT_EQ((*driver)->name(), "XREAL Air");
  // Stream off, length, chunks of 20 bytes, stream on.
  const std::size_t chunks = (air.config.size() + 19) / 20;
  std::vector<std::uint8_t> expected{imu_cmd::kStream, imu_cmd::kConfigLength};
  expected.insert(expected.end(), chunks, imu_cmd::kConfigChunk);
  expected.push_back(imu_cmd::kStream);
  EXPECT_EQ(air.imu_commands, expected);
  const auto writes = air.imu->writes();
  EXPECT_EQ(writes.front()[9], 0x00) << "stream off";
  EXPECT_EQ(writes.back()[9], 0x01) << "stream on";
  EXPECT_EQ(air.mcu_commands(), std::vector<std::uint16_t>{mcu::kGetSerial}) << "serial read once at open";

  // A short report and a damaged one are dropped; other traffic skipped.
  Bytes other = sensor_report(0, {}, {});
  other[1] = 0x03;
  air.imu->push_report(other);
  air.imu->push_report(Bytes{0x01, 0x02, 0x00});
  air.imu->push_report(sensor_report(5'000'000, {0, 0, 0}, {0, 0, 0}, 1, 0));
  air.imu->push_report(sensor_report(5'000'000, {57, 0, 0}, {0, 1, 0}));
  auto e = (*driver)->read_event();
  ASSERT_TRUE(e);
  auto s = std::get<glasses_event::ImuSample>(*e);
  EXPECT_EQ(s.timestamp, 5000u);
  EXPECT_NEAR(s.gyroscope.x, 0.9948 + 0.01, 1e-4);
  EXPECT_NEAR(s.gyroscope.y, 0.03, 1e-6);
  EXPECT_NEAR(s.gyroscope.z, 0.0, 1e-6) << "text bias entry counts as 0";
  EXPECT_NEAR(s.accelerometer.y, 9.81 + 0.3, 1e-5);
  EXPECT_EQ((*driver)->read_event().error().kind(), GlassesError::Kind::PacketTimeout);
  EXPECT_EQ(*(*driver)->serial(), "AB1");
}

TEST(XrealAirDriver, StartsAndStreamsWhenReplyChecksumsDiffer) {
  // Glasses whose replies carry a checksum computed in some other way: the
  // configuration, the stream switch and the serial number all still work.
  FakeAir air;
  air.reply_checksum = 0;
  ::testing::internal::CaptureStdout();
  auto driver = air.open();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(driver) << driver.error().debug();
  EXPECT_NE(out.find("Gyro bias: [0.01, 0, 0.03]"), std::string::npos) << out;
  EXPECT_EQ(out.find("Failed"), std::string::npos) << out;
  auto serial = (*driver)->serial();
  ASSERT_TRUE(serial) << serial.error().debug();
  EXPECT_EQ(*serial, "AB1");
  air.imu->push_report(sensor_report(0, {0, 0, 0}, {0, 0, 0}));
  auto e = (*driver)->read_event();
  ASSERT_TRUE(e) << e.error().debug();
  EXPECT_NEAR(std::get<glasses_event::ImuSample>(*e).gyroscope.x, 0.01, 1e-6) << "bias from the configuration";
}

TEST(XrealAirDriver, ConfigProblemsLeaveZeroBiasesAndNeverHang) {
  struct Case {
    const char* what;
    std::string config;
    std::size_t chunk;
  };
  const Case cases[] = {
      {"device_1 missing", R"({"IMU":{"other":1}})", 20},
      {"not JSON", "{{{", 20},
      {"empty chunk before the length", R"({"IMU":{"device_1":{"gyro_bias":[1,1,1]}}})", 0},
  };
  for (const auto& c : cases) {
    FakeAir air;
    air.config = c.config;
    air.chunk_size = c.chunk;
    auto driver = air.open();
    ASSERT_TRUE(driver) << c.what;
    air.imu->push_report(sensor_report(0, {0, 0, 0}, {0, 0, 0}));
    auto s = std::get<glasses_event::ImuSample>(*(*driver)->read_event());
    EXPECT_EQ(s.gyroscope, glm::vec3(0.0f)) << c.what;
    EXPECT_EQ(air.imu_commands.back(), imu_cmd::kStream) << c.what << ": stream still turned on";
  }
}

TEST(XrealAirDriver, DisplayModeAndSerialOverTheMcu) {
  FakeAir air;
  auto driver = air.open();
  ASSERT_TRUE(driver);
  auto& d = **driver;
  air.set_reply(mcu::kGetDisplayMode, {0, 3});
  EXPECT_EQ(*d.get_setting(SettingKind::DisplayMode), (GlassesSetting{SettingKind::DisplayMode, 2}));
  air.set_reply(mcu::kGetDisplayMode, {0, 7});
  EXPECT_EQ(d.get_setting(SettingKind::DisplayMode).error().message(), "Unknown display mode");

  air.set_reply(mcu::kSetDisplayMode, {0});
  ASSERT_TRUE(d.set_setting({SettingKind::DisplayMode, 3}));
  EXPECT_EQ(air.mcu->writes().back()[23], 9) << "mode 3 is code 9";
  air.set_reply(mcu::kSetDisplayMode, {1});
  EXPECT_EQ(d.set_setting({SettingKind::DisplayMode, 0}).error().message(), "Display mode setting unsuccessful");
  const auto writes = air.mcu->writes().size();
  EXPECT_EQ(d.set_setting({SettingKind::DisplayMode, 5}).error().kind(), GlassesError::Kind::NotSupported);
  EXPECT_EQ(air.mcu->writes().size(), writes);
  EXPECT_EQ(d.set_setting({SettingKind::Brightness, 1}).error().kind(), GlassesError::Kind::NotImplemented);

  air.set_reply(mcu::kGetSerial, {0, 0xFF, 0xFE});
  EXPECT_EQ(*d.serial(), "1060") << "invalid UTF-8 gives the product id";
}

TEST(XrealAirDriver, McuExchangeSkipsAtMost63UnrelatedPackets) {
  FakeAir air;
  auto driver = air.open();
  ASSERT_TRUE(driver);
  air.drop_reply(mcu::kGetSerial);
  auto unrelated = mcu_reply(0x99, {});
  // A packet whose length field runs past the packet is skipped as unrelated.
  auto overlong = mcu_reply(mcu::kGetSerial, {0, 'N', 'O'});
  overlong[5] = 60;
  for (int i = 0; i < 62; ++i) air.mcu->push_report(unrelated);
  air.mcu->push_report(overlong);
  // The 64th packet is the reply, whose checksum does not match: it is used.
  air.mcu->push_report(mcu_reply(mcu::kGetSerial, {0, 'O', 'K'}, 0x12345678u));
  auto serial = (*driver)->serial();
  ASSERT_TRUE(serial) << serial.error().debug();
  EXPECT_EQ(*serial, "OK");

  for (int i = 0; i < 65; ++i) air.mcu->push_report(unrelated);
  EXPECT_EQ((*driver)->serial().error().message(), "Received too many unrelated packets");
  EXPECT_EQ(air.mcu->pending_reports(), 1u) << "no 65th read";
  air.mcu->push_report(Bytes(64, 0xAB));
  EXPECT_EQ((*driver)->serial().error().message(), "Malformed packet received");
}

TEST(XrealAirDriver, XbxHandshakeAndHeartbeat) {
  FakeAir air(0x043F, 1, 0);
  air.set_reply(mcu::kGetSerial, {0, 'X'});
  for (std::uint16_t c : {0x26, 0x57, 0x12, 0x02, 0x34, 0x35, 0x31, 0x1A}) air.set_reply(c, {});
  auto driver = air.open();
  ASSERT_TRUE(driver) << driver.error().debug();
  EXPECT_EQ((*driver)->name(), "XREAL Xbx A01");
  const std::vector<std::uint16_t> handshake{0x26, 0x57, 0x12, 0x02, 0x34, 0x35, 0x31, 0x1A, 0x1A};
  auto commands = air.mcu_commands();
  ASSERT_GE(commands.size(), handshake.size());
  EXPECT_TRUE(std::equal(handshake.begin(), handshake.end(), commands.begin()));
  EXPECT_EQ(air.mcu->writes()[2][23], 1) << "0x12 carries 01 00 00 00";
  EXPECT_EQ(std::count(air.imu_commands.begin(), air.imu_commands.end(), imu_cmd::kClockSync), 1);

  air.set_reply(mcu::kGetDisplayMode, {0, 3, 0, 0, 0});
  EXPECT_EQ((*driver)->get_setting(SettingKind::DisplayMode)->value, 2);
  air.set_reply(mcu::kGetDisplayMode, {5, 0, 0, 0, 0});
  EXPECT_EQ((*driver)->get_setting(SettingKind::DisplayMode).error().message(), "Unknown display mode");
  EXPECT_EQ((*driver)->set_setting({SettingKind::DisplayMode, 4}).error().kind(), GlassesError::Kind::NotSupported);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::ptrdiff_t syncs = 0;
  while (syncs < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    commands = air.mcu_commands();
    syncs = std::count(commands.begin() + 9, commands.end(), 0x1A);
  }
  EXPECT_GE(syncs, 2) << "heartbeat keeps syncing the clock";
  driver->reset();
  const auto after = air.mcu->writes().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(air.mcu->writes().size(), after) << "heartbeat stopped with the driver";
}

TEST(XrealAirDriver, XbxHandshakeWithoutAcknowledgementFails) {
  FakeAir air(0x0441, 1, 0);
  air.mcu->on_write([](const Bytes&) {});
  auto driver = air.open();
  ASSERT_FALSE(driver);
  EXPECT_EQ(driver.error().message(), "XBX MCU command 0x26 timed out");
}

TEST(XrealAirDriver, NotFoundForOtherProductIds) {
  FakeAir air(0x0429);
  EXPECT_EQ(air.open().error().kind(), GlassesError::Kind::NotFound);
}
