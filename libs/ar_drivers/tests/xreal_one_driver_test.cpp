#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "ar_drivers/brands.hpp"
#include "ar_drivers/xreal_one.hpp"
#include "ar_drivers/xreal_one_packets.hpp"
#include "platform/hid_fake.hpp"

using namespace kx::ar_drivers;
using namespace kx::ar_drivers::xreal_one;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes packet(std::uint64_t ts_ns, std::array<float, 3> g, std::array<float, 3> a, bool marker = true) {
  Bytes b(84, 0);
  std::copy(kHeader.begin(), kHeader.end(), b.begin());
  std::memcpy(&b[14], &ts_ns, 8);
  std::memcpy(&b[34], g.data(), 12);
  std::memcpy(&b[46], a.data(), 12);
  if (marker) std::copy(kMarker.begin(), kMarker.end(), b.begin() + 70);
  return b;
}

// A listening socket on 127.0.0.1 with an ephemeral port.
struct Listener {
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() {
    if (peer >= 0) ::close(peer);
    ::close(fd);
  }
  void accept_peer() { peer = ::accept(fd, nullptr, nullptr); }
  void send(const Bytes& b) { ASSERT_EQ(::send(peer, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size())); }
  Bytes receive(std::size_t n) {
    Bytes out(n);
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::recv(peer, out.data() + got, n - got, 0);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
  }
  int fd = -1;
  int peer = -1;
  std::uint16_t port = 0;
};

struct LoopbackGlasses {
  explicit LoopbackGlasses(std::uint16_t pid = 0x0437, std::uint16_t vid = 0x3318) {
    fake->add_device({.path = "one", .vendor_id = vid, .product_id = pid});
  }
  GlassesResult<DriverBox> open() {
    auto access = HidAccess::create(fake);
    std::thread acceptor([this] {
      sensor.accept_peer();
      control.accept_peer();
    });
    auto d = open_xreal_one_at(OpenContext{[access] { return access; }, std::nullopt},
                               Endpoint{"127.0.0.1", sensor.port, control.port});
    if (!d) {
      // Unblock the acceptor.
      for (auto* l : {&sensor, &control}) ::shutdown(l->fd, SHUT_RDWR);
    }
    acceptor.join();
    return d;
  }
  std::shared_ptr<kx::platform::FakeHidBackend> fake = std::make_shared<kx::platform::FakeHidBackend>();
  Listener sensor, control;
};

}  // namespace

TEST(XrealOneStream, CutterResynchronisesAndRejectsImplausiblePackets) {
  struct Case {
    const char* what;
    std::array<float, 3> accel;
    bool accepted;
  };
  const Case cases[] = {
      {"4.99 long", {4.99f, 0, 0}, false},  {"exactly 5", {5, 0, 0}, true},     {"exactly 15", {0, 15, 0}, true},
      {"15.01 long", {0, 0, 15.01f}, false}, {"NaN", {NAN, 9.8f, 0}, false},    {"infinite", {INFINITY, 0, 0}, false},
      {"above 100", {101, 0, 0}, false},
  };
  for (const auto& c : cases) {
    StreamCutter cut;
    cut.append(packet(1000, {0, 0, 0}, c.accel));
    EXPECT_EQ(cut.next().has_value(), c.accepted) << c.what;
  }
  StreamCutter cut;
  cut.append(packet(0, {2000, 0, 0}, {9.8f, 0, 0}));
  EXPECT_FALSE(cut.next()) << "gyroscope above 1000";

  // Garbage without a header stays bounded; a header after it is found.
  StreamCutter stream;
  stream.append(Bytes(10000, 0x55));
  EXPECT_FALSE(stream.next());
  EXPECT_LT(stream.buffered(), 6u);
  auto no_marker = packet(5, {}, {9.8f, 0, 0}, false);
  stream.append(no_marker);
  stream.append(packet(3'000'500, {1, 2, 3}, {4, 5, 6}));
  auto s = stream.next();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->timestamp, 3000u);
  EXPECT_EQ(s->accelerometer, glm::vec3(-4, -6, -5));
  EXPECT_EQ(s->gyroscope, glm::vec3(-1, -3, -2));
  EXPECT_FALSE(s->magnetometer);
  EXPECT_EQ(stream.buffered(), 0u);
}

TEST(XrealOneDriver, StreamsSamplesOverLoopbackTcp) {
  LoopbackGlasses glasses;
  auto driver = glasses.open();
  ASSERT_TRUE(driver) << driver.error().debug();
  EXPECT_EQ((*driver)->name(), "Xreal One");
  EXPECT_EQ(*(*driver)->serial(), "1079");
  EXPECT_FALSE((*driver)->pitch_adjustment());

  Bytes stream(7, 0xEE);  // garbage first
  auto p1 = packet(1'000'000, {0, 0, 0}, {0, 9.81f, 0});
  auto p2 = packet(2'000'000, {0.5f, 0, 0}, {0, 0, 9.81f});
  stream.insert(stream.end(), p1.begin(), p1.end());
  stream.insert(stream.end(), p2.begin(), p2.begin() + 40);  // split across sends
  glasses.sensor.send(stream);
  auto e = (*driver)->read_event();
  ASSERT_TRUE(e) << e.error().debug();
  EXPECT_EQ(std::get<glasses_event::ImuSample>(*e).timestamp, 1000u);
  glasses.sensor.send(Bytes(p2.begin() + 40, p2.end()));
  auto s = std::get<glasses_event::ImuSample>(*(*driver)->read_event());
  EXPECT_EQ(s.timestamp, 2000u);
  EXPECT_EQ(s.gyroscope, glm::vec3(-0.5f, 0, 0));

  // A silent stream ends the read after its 2 s wait, not fatally.
  auto silent = (*driver)->read_event();
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().kind(), GlassesError::Kind::PacketTimeout);

  ::shutdown(glasses.sensor.peer, SHUT_WR);
  auto closed = (*driver)->read_event();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind(), GlassesError::Kind::IoError);
  EXPECT_EQ(closed.error().message(), "Connection closed");
}

TEST(XrealOneDriver, SettingsAreWrittenAndCached) {
  LoopbackGlasses glasses(0x0435);
  auto driver = glasses.open();
  ASSERT_TRUE(driver) << driver.error().debug();
  auto& d = **driver;
  EXPECT_EQ(d.name(), "Xreal OnePro");
  EXPECT_EQ(d.pitch_adjustment(), -35.0f);
  EXPECT_EQ(d.supported_settings(),
            (std::vector<SettingKind>{SettingKind::DisplayMode, SettingKind::Brightness, SettingKind::FilmMode}));
  EXPECT_EQ(d.setting_max(SettingKind::Brightness), 10);
  EXPECT_EQ(d.setting_max(SettingKind::FilmMode), 2);
  EXPECT_FALSE(d.setting_max(SettingKind::DisplayMode));

  EXPECT_EQ(d.get_setting(SettingKind::Brightness).error().message(), "Brightness not read from device; apply first");
  ASSERT_TRUE(d.set_setting({SettingKind::Brightness, 7}));
  EXPECT_EQ(glasses.control.receive(14), (Bytes{0x27, 0x1C, 0, 0, 0, 8, 0x80, 0, 0, 1, 0x1A, 2, 8, 7}));
  EXPECT_EQ(*d.get_setting(SettingKind::Brightness), (GlassesSetting{SettingKind::Brightness, 7}));

  ASSERT_TRUE(d.set_setting({SettingKind::DisplayMode, 3}));
  EXPECT_EQ(glasses.control.receive(14).back(), 1);
  EXPECT_EQ(d.get_setting(SettingKind::DisplayMode)->value, 3);
  ASSERT_TRUE(d.set_setting({SettingKind::FilmMode, 2}));
  EXPECT_EQ(glasses.control.receive(14)[0], 0x27);
  EXPECT_EQ(d.get_setting(SettingKind::FilmMode)->value, 2);

  EXPECT_EQ(d.set_setting({SettingKind::Brightness, 11}).error().message(), "Brightness out of range (0\u201310)");
  EXPECT_EQ(d.set_setting({SettingKind::DisplayMode, 4}).error().kind(), GlassesError::Kind::NotSupported);
  EXPECT_EQ(d.set_setting({SettingKind::Volume, 1}).error().kind(), GlassesError::Kind::NotImplemented);
  EXPECT_EQ(d.get_setting(SettingKind::Volume).error().kind(), GlassesError::Kind::NotSupported);
}

TEST(XrealOneDriver, OpenFailures) {
  {
    LoopbackGlasses other_vendor(0x0437, 0x1234);
    auto access = HidAccess::create(other_vendor.fake);
    EXPECT_EQ(open_xreal_one_at(OpenContext{[access] { return access; }, std::nullopt},
                                Endpoint{"127.0.0.1", other_vendor.sensor.port, other_vendor.control.port})
                  .error()
                  .kind(),
              GlassesError::Kind::NotFound);
  }
  auto fake = std::make_shared<kx::platform::FakeHidBackend>();
  fake->add_device({.path = "one", .vendor_id = 0x0B05, .product_id = 0x1D9C});
  auto access = HidAccess::create(fake);
  Listener closed;
  const auto port = closed.port;
  ::close(closed.fd);
  closed.fd = ::socket(AF_INET, SOCK_STREAM, 0);
  auto r = open_xreal_one_at(OpenContext{[access] { return access; }, std::nullopt}, Endpoint{"127.0.0.1", port, port});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), GlassesError::Kind::IoError);
}
