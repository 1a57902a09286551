#include <gtest/gtest.h>

#include <cstring>

#include "ar_drivers/brands.hpp"
#include "ar_drivers/rayneo_packets.hpp"
#include "platform/hid_fake.hpp"

using namespace kx::ar_drivers;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes report(std::uint8_t type) {
  Bytes b(64, 0);
  b[0] = 0x99;
  b[1] = type;
  return b;
}
void put_f32(Bytes& b, std::size_t at, float v) { std::memcpy(&b[at], &v, 4); }

Bytes sensor(std::array<float, 3> a, std::array<float, 3> g, std::array<float, 3> m) {
  Bytes b = report(0x65);
  for (std::size_t i = 0; i < 3; ++i) {
    put_f32(b, 4 + 4 * i, a[i]);
    put_f32(b, 16 + 4 * i, g[i]);
  }
  put_f32(b, 32, m[0]);
  put_f32(b, 36, m[1]);
  put_f32(b, 52, m[2]);
  return b;
}
Bytes key(std::uint8_t code, std::uint8_t marker = 'Q') {
  Bytes b = report(0xC8);
  b[4] = code;
  b[8] = marker;
  return b;
}
Bytes device_info(std::string serial12, std::uint8_t display) {
  Bytes b = report(0xC8);
  b[8] = 'x';
  std::memcpy(&b[9], serial12.data(), 12);
  b[43] = display;
  return b;
}

struct FakeRayNeo {
  explicit FakeRayNeo(std::uint16_t vid = 0x3941) {
    dev = fake->add_device({.path = "r", .vendor_id = vid, .product_id = 0xAF50});
  }
  GlassesResult<DriverBox> open() {
    auto access = HidAccess::create(fake);
    return open_rayneo(OpenContext{[access] { return access; }, std::nullopt});
  }
  std::vector<std::uint8_t> codes() const {
    std::vector<std::uint8_t> out;
    for (const auto& w : dev->writes()) out.push_back(w[2]);
    return out;
  }
  std::shared_ptr<kx::platform::FakeHidBackend> fake = std::make_shared<kx::platform::FakeHidBackend>();
  std::shared_ptr<kx::platform::FakeHidScript> dev;
};

}  // namespace

TEST(RayNeoDriver, OpenSequenceSamplesAndClose) {
  FakeRayNeo glasses;
  auto driver = glasses.open();
  ASSERT_TRUE(driver) << driver.error().debug();
  EXPECT_EQ((*driver)->name(), "RayNeo Max");
  EXPECT_EQ((*driver)->pitch_adjustment(), 15.0f);
  EXPECT_EQ(glasses.dev->writes(), (std::vector<Bytes>{{0x00, 0x66, 0x00, 0x00}, {0x00, 0x66, 0x01, 0x00}}));

  auto short_one = sensor({1, 2, 3}, {}, {});
  short_one.resize(63);
  glasses.dev->push_report(short_one);
  glasses.dev->push_report(report(0x30));
  glasses.dev->push_report(key('Q'));
  glasses.dev->push_report(sensor({1, 2, 3}, {90, 180, -45}, {4, 5, 6}));
  const auto before = std::chrono::system_clock::now();
  auto e = (*driver)->read_event();
  ASSERT_TRUE(e);
  auto s = std::get<glasses_event::ImuSample>(*e);
  EXPECT_EQ(s.accelerometer, glm::vec3(-1, 3, 2));
  EXPECT_NEAR(s.gyroscope.x, -1.5707963, 1e-6);
  EXPECT_NEAR(s.gyroscope.y, -0.7853982, 1e-6);
  EXPECT_NEAR(s.gyroscope.z, 3.1415927, 1e-6);
  EXPECT_EQ(s.magnetometer, glm::vec3(4, 5, 6));
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(before.time_since_epoch()).count();
  EXPECT_NEAR(static_cast<double>(s.timestamp), static_cast<double>(us), 2e6) << "host wall clock";
  EXPECT_EQ(std::get<glasses_event::KeyPress>(*(*driver)->read_event()).key, 1);
  EXPECT_EQ((*driver)->read_event().error().kind(), GlassesError::Kind::PacketTimeout);

  driver->reset();
  EXPECT_EQ(glasses.codes().back(), 0x02) << "close command at drop";
}

TEST(RayNeoDriver, KeysProximityAndDeviceInformation) {
  FakeRayNeo glasses(0x1BBB);
  auto driver = glasses.open();
  ASSERT_TRUE(driver);
  EXPECT_EQ((*driver)->name(), "RayNeo");
  EXPECT_EQ(*(*driver)->serial(), "-");
  for (auto r : {report(0x41), report(0x42), key('A'), key('B'), key('I'), key('Y'), key('R'), key(0x09), key('Z'),
                 device_info("  SN1234    ", 1)})
    glasses.dev->push_report(r);
  glasses.dev->push_report(sensor({0, 0, 9.8f}, {}, {}));
  ASSERT_TRUE(std::holds_alternative<glasses_event::ImuSample>(*(*driver)->read_event()));
  std::vector<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    auto e = *(*driver)->read_event();
    if (std::holds_alternative<glasses_event::ProximityFar>(e)) seen.push_back("far");
    else if (std::holds_alternative<glasses_event::ProximityNear>(e)) seen.push_back("near");
    else seen.push_back("key" + std::to_string(std::get<glasses_event::KeyPress>(e).key));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"far", "near", "far", "near", "key0", "key0", "key2", "key3"}));
  EXPECT_EQ(*(*driver)->serial(), "SN1234");
  EXPECT_EQ((*driver)->get_setting(SettingKind::DisplayMode)->value, 2);

  glasses.dev->push_report(device_info("            ", 0));
  glasses.dev->push_report(sensor({}, {}, {}));
  ASSERT_TRUE((*driver)->read_event());
  EXPECT_EQ(*(*driver)->serial(), "-");
  EXPECT_EQ((*driver)->get_setting(SettingKind::DisplayMode)->value, 0);

  const auto writes = glasses.dev->writes().size();
  EXPECT_EQ((*driver)->set_setting({SettingKind::DisplayMode, 1}).error().kind(), GlassesError::Kind::NotSupported);
  EXPECT_EQ(glasses.dev->writes().size(), writes);
  ASSERT_TRUE((*driver)->set_setting({SettingKind::DisplayMode, 2}));
  ASSERT_TRUE((*driver)->set_setting({SettingKind::DisplayMode, 0}));
  auto codes = glasses.codes();
  EXPECT_EQ(std::vector<std::uint8_t>(codes.end() - 2, codes.end()), (std::vector<std::uint8_t>{0x06, 0x07}));
}

TEST(RayNeoDriver, FailedReadIsSkippedAndOtherVendorsAreNotFound) {
  FakeRayNeo glasses;
  auto driver = glasses.open();
  ASSERT_TRUE(driver);
  // A failed read is "try again" for the bridge (any other error would end
  // the connection); the glasses keep streaming afterwards.
  glasses.dev->fail_next_read("transfer error");
  glasses.dev->push_report(sensor({1, 2, 3}, {}, {}));
  EXPECT_EQ((*driver)->read_event().error().kind(), GlassesError::Kind::PacketTimeout);
  auto e = (*driver)->read_event();
  ASSERT_TRUE(e) << e.error().debug();
  EXPECT_EQ(std::get<glasses_event::ImuSample>(*e).accelerometer, glm::vec3(-1, 3, 2));

  FakeRayNeo other(0x1234);
  EXPECT_EQ(other.open().error().kind(), GlassesError::Kind::NotFound);
}
