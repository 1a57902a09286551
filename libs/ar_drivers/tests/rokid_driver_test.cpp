#include <gtest/gtest.h>

#include <cstring>

#include "ar_drivers/brands.hpp"
#include "ar_drivers/detection.hpp"
#include "ar_drivers/rokid_packets.hpp"
#include "platform/hid_fake.hpp"

using namespace kx::ar_drivers;
using Bytes = std::vector<std::uint8_t>;

namespace {

template <class T>
void put(Bytes& b, std::size_t at, T v) {
  std::memcpy(&b[at], &v, sizeof v);
}
void put3(Bytes& b, std::size_t at, std::array<float, 3> v) {
  for (std::size_t i = 0; i < 3; ++i) put(b, at + 4 * i, v[i]);
}

Bytes combined(std::uint64_t ts, std::array<float, 3> a, std::array<float, 3> g, std::array<float, 3> m,
               std::uint8_t keys, std::uint8_t prox) {
  Bytes b(64, 0);
  b[0] = 0x11;
  put(b, 1, ts);
  put3(b, 9, a);
  put3(b, 21, g);
  put3(b, 33, m);
  b[45] = keys;
  b[46] = prox;
  return b;
}
Bytes single(std::uint8_t sensor, std::uint64_t ts, std::array<float, 3> v) {
  Bytes b(64, 0);
  b[0] = 0x04;
  b[1] = sensor;
  put(b, 9, ts);
  put3(b, 21, v);
  return b;
}
Bytes keys_prox(std::uint8_t keys, std::uint8_t prox) {
  Bytes b(64, 0);
  b[0] = 0x02;
  b[47] = keys;
  b[51] = prox;
  return b;
}

std::string describe(const GlassesEvent& e) {
  if (auto* k = std::get_if<glasses_event::KeyPress>(&e)) return "key" + std::to_string(k->key);
  if (std::holds_alternative<glasses_event::ProximityFar>(e)) return "far";
  if (std::holds_alternative<glasses_event::ProximityNear>(e)) return "near";
  if (auto* s = std::get_if<glasses_event::ImuSample>(&e))
    return "imu" + std::to_string(s->timestamp) + (s->magnetometer ? "+mag" : "");
  return "?";
}

struct FakeRokid {
  explicit FakeRokid(std::optional<std::string> product = "Rokid Max") {
    dev = fake->add_device({.path = "k", .vendor_id = 0x04D2, .product_id = 0x162F, .product_string = product});
  }
  GlassesResult<DriverBox> open() {
    auto access = HidAccess::create(fake);
    return open_rokid(OpenContext{[access] { return access; }, std::nullopt});
  }
  std::vector<std::string> drain(GlassesDriver& d) {
    std::vector<std::string> out;
    for (;;) {
      auto e = d.read_event();
      if (!e) break;
      out.push_back(describe(*e));
    }
    return out;
  }
  std::shared_ptr<kx::platform::FakeHidBackend> fake = std::make_shared<kx::platform::FakeHidBackend>();
  std::shared_ptr<kx::platform::FakeHidScript> dev;
};

}  // namespace

TEST(RokidDriver, NamesByProductString) {
  struct Case {
    std::optional<std::string> product;
    const char* name;
  };
  const Case cases[] = {{"Rokid Max", "Rokid Max"}, {"ROKID MAX", "Rokid Air"}, {std::nullopt, "Rokid Air"}};
  for (const auto& c : cases) {
    FakeRokid r(c.product);
    auto d = r.open();
    ASSERT_TRUE(d);
    EXPECT_EQ((*d)->name(), c.name);
    EXPECT_EQ(*(*d)->serial(), "Rokid");
  }
  auto empty = std::make_shared<kx::platform::FakeHidBackend>();
  auto access = HidAccess::create(empty);
  EXPECT_EQ(open_rokid(OpenContext{[access] { return access; }, std::nullopt}).error().kind(),
            GlassesError::Kind::NotFound);
}

TEST(RokidDriver, CombinedReportSampleKeysAndProximity) {
  FakeRokid r;
  auto d = r.open();
  ASSERT_TRUE(d);
  r.dev->push_report(combined(2'000'500, {1, 2, 3}, {0.1f, 0.2f, 0.3f}, {7, 8, 9}, 0b101, 0));
  auto e = (*d)->read_event();
  ASSERT_TRUE(e);
  auto s = std::get<glasses_event::ImuSample>(*e);
  EXPECT_EQ(s.timestamp, 2000u);
  EXPECT_EQ(s.accelerometer, glm::vec3(-1, 3, 2));
  EXPECT_EQ(s.gyroscope, glm::vec3(-0.1f, 0.3f, 0.2f));
  EXPECT_EQ(s.magnetometer, glm::vec3(7, 8, 9));
  EXPECT_EQ(r.drain(**d), (std::vector<std::string>{"key0", "key2"}));

  r.dev->push_report(combined(3'000'000, {}, {}, {}, 0b101, 0));
  r.dev->push_report(keys_prox(0b111, 1));
  r.dev->push_report(keys_prox(0b010, 0));
  r.dev->push_report(Bytes{0x02, 0x00});  // too short: dropped
  r.dev->push_report(Bytes(64, 0x07));    // other id: ignored
  EXPECT_EQ(r.drain(**d), (std::vector<std::string>{"imu3000+mag", "key1", "far", "near"}));
}

TEST(RokidDriver, PerSensorReportsPairByTimestamp) {
  FakeRokid r;
  auto d = r.open();
  ASSERT_TRUE(d);
  r.dev->push_report(single(1, 500, {1, 2, 3}));
  r.dev->push_report(single(2, 400, {4, 5, 6}));  // different time: waits
  r.dev->push_report(single(2, 500, {4, 5, 6}));
  r.dev->push_report(single(3, 900, {7, 8, 9}));
  r.dev->push_report(single(1, 600, {0, 0, 1}));
  r.dev->push_report(single(2, 600, {0, 0, 0}));
  r.dev->push_report(single(3, 700, {1, 1, 1}));
  r.dev->push_report(single(1, 700, {}));
  r.dev->push_report(single(2, 700, {}));
  auto first = std::get<glasses_event::ImuSample>(*(*d)->read_event());
  EXPECT_EQ(first.timestamp, 500u) << "timestamps of single reports are not scaled";
  EXPECT_EQ(first.accelerometer, glm::vec3(-1, 3, 2));
  EXPECT_EQ(first.gyroscope, glm::vec3(-4, 6, 5));
  EXPECT_FALSE(first.magnetometer);
  EXPECT_EQ(r.drain(**d), (std::vector<std::string>{"imu600", "imu700+mag"}))
      << "a magnetometer of another time is dropped with the pair";
}

TEST(RokidDriver, AutodetectionReachesTheBuiltInDriver) {
  FakeRokid r;
  auto access = HidAccess::create(r.fake);
  DriverFactory factory;
  factory.hid = [access] { return access; };
  auto d = autodetect_glasses(std::nullopt, factory);
  ASSERT_TRUE(d) << d.error().debug();
  EXPECT_EQ((*d)->name(), "Rokid Max");
}
