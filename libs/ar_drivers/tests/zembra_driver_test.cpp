#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "ar_drivers/brands.hpp"
#include "ar_drivers/zembra.hpp"
#include "ar_drivers/zembra_packets.hpp"
#include "platform/hid_fake.hpp"

using namespace kx::ar_drivers;
using namespace kx::ar_drivers::zembra;
using Bytes = std::vector<std::uint8_t>;

namespace {

// CRC-16/XMODEM bit by bit, as the protocol describes it (polynomial
// 0x1021, initial 0, no reflection, no final XOR), apart from the driver's
// table.
std::uint16_t xmodem(const std::uint8_t* p, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(crc ^ (p[i] << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
  }
  return crc;
}

// A response packet with `data`, checksum filled in (or damaged).
Bytes response(std::uint16_t cmd, const Bytes& data, bool good_crc = true) {
  Bytes p(64, 0);
  p[0] = 0xFF;
  p[1] = 0xFE;
  const auto length = static_cast<std::uint16_t>(data.size() + 12);
  p[4] = static_cast<std::uint8_t>(length);
  p[5] = static_cast<std::uint8_t>(length >> 8);
  p[14] = static_cast<std::uint8_t>(cmd);
  std::copy(data.begin(), data.end(), p.begin() + 18);
  auto crc = xmodem(p.data() + 4, 2u + length);
  if (!good_crc) crc ^= 0x5A5A;
  p[2] = static_cast<std::uint8_t>(crc);
  p[3] = static_cast<std::uint8_t>(crc >> 8);
  return p;
}
void put_be(Bytes& b, std::size_t at, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
}
Bytes quaternion_data(float q0, float q1, float q2, float q3) {
  Bytes d(36, 0);
  put_be(d, 20, q0);
  put_be(d, 24, q1);
  put_be(d, 28, q2);
  put_be(d, 32, q3);
  return d;
}
Bytes euler_data(float a0, float a1, float a2) {
  Bytes d(12, 0);
  put_be(d, 0, a0);
  put_be(d, 4, a1);
  put_be(d, 8, a2);
  return d;
}

struct FakeZembra {
  explicit FakeZembra(std::uint16_t pid = 0x1011) {
    imu = fake->add_device({.path = "z0", .vendor_id = kVendorId, .product_id = pid, .interface_number = 0});
    cmd = fake->add_device({.path = "z1", .vendor_id = kVendorId, .product_id = pid, .interface_number = 1});
    cmd->on_write([this](const Bytes& w) { cmd->push_report(response(static_cast<std::uint16_t>(w[15]), {0})); });
    fake->add_usb_device({.vendor_id = kVendorId, .product_id = pid});
  }
  GlassesResult<DriverBox> open() {
    auto access = HidAccess::create(fake);
    return open_zembra(OpenContext{[access] { return access; }, std::nullopt});
  }
  std::shared_ptr<kx::platform::FakeHidBackend> fake = std::make_shared<kx::platform::FakeHidBackend>();
  std::shared_ptr<kx::platform::FakeHidScript> imu, cmd;
};

glm::quat pose_of(GlassesDriver& d) {
  auto e = d.read_event();
  EXPECT_TRUE(e) << e.error().debug();
  if (!e) return glm::quat(NAN, NAN, NAN, NAN);
  return std::get<glasses_event::AbsolutePose>(*e).rotation;
}

}  // namespace

TEST(ZembraPackets, RequestLayoutAndResponseChecks) {
  auto r = encode_request(0x15, 1);
  const Bytes p(r.begin() + 1, r.end());
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(p[0], 0xFF);
  EXPECT_EQ(p[1], 0xFE);
  EXPECT_EQ(p[4], 0x0D);
  EXPECT_EQ(p[5], 0x00);
  EXPECT_TRUE(std::all_of(p.begin() + 6, p.begin() + 14, [](auto b) { return b == 0; }));
  EXPECT_EQ(p[14], 0x15);
  EXPECT_EQ(p[18], 0x01);
  EXPECT_EQ(p[2] | (p[3] << 8), crc16_xmodem(std::span<const std::uint8_t>(p).subspan(4, 15)));
  const std::string check = "123456789";
  EXPECT_EQ(crc16_xmodem(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), 9)), 0x31C3);

  auto ok = parse_response(p, 64);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->crc_ok);
  EXPECT_EQ(ok->data, Bytes{1});
  EXPECT_EQ(parse_response(p, 17).error().message, "parse_response: response too short (length 17)");
  Bytes bad = p;
  bad[4] = 100;
  EXPECT_EQ(parse_response(bad, 64).error().message,
            "parse_response: data_len 88 inconsistent with total_rsp_len 64 or packet size");
  bad[4] = 11;
  EXPECT_EQ(parse_response(bad, 64).error().message, "parse_response: payload_len_field 11 too small");
  EXPECT_FALSE(parse_response(p, 18)) << "data end past the bytes received";
  auto damaged = parse_response(response(0x99, Bytes(36, 0), false), 64);
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(damaged->crc_ok);
  EXPECT_EQ(crc_mismatch_message(*damaged).substr(0, 39), "parse_response: CRC mismatch. Expected ");
}

TEST(ZembraDriver, HidBackendStartsStreamsPosesAndStopsOnDrop) {
  FakeZembra z;
  auto driver = z.open();
  ASSERT_TRUE(driver) << driver.error().debug();
  EXPECT_EQ((*driver)->name(), "Zembra Arvo");
  EXPECT_EQ((*driver)->pitch_adjustment(), 6.0f);
  EXPECT_EQ(*(*driver)->serial(), "4113");
  auto writes = z.cmd->writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0][15], 0x15);
  EXPECT_EQ(writes[0][19], 1);
  EXPECT_EQ(writes[1][15], 0x18);
  EXPECT_EQ(writes[1][19], 1);

  z.imu->push_report(response(0x20, quaternion_data(0.1f, 0.2f, 0.3f, 0.9f)));
  auto q = pose_of(**driver);
  EXPECT_EQ(q, glm::quat(0.9f, 0.2f, -0.1f, -0.3f)) << "(w, x, y, z) = (q3, q1, -q0, -q2)";

  z.imu->push_report(response(0x20, euler_data(0, 0, 0)));
  EXPECT_EQ(pose_of(**driver), glm::quat(0, 0, -1, 0));
  z.imu->push_report(response(0x20, euler_data(NAN, 0, 0)));
  EXPECT_EQ(pose_of(**driver), glm::quat(0, 0, -1, 0)) << "bad angles give the identity";
  z.imu->push_report(response(0x20, euler_data(0, 0, 90)));
  auto turned = pose_of(**driver);
  EXPECT_NEAR(turned.w, std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(turned.y, -std::sqrt(0.5f), 1e-6);

  // Short and missing packets are dropped: PacketTimeout, never fatal.
  z.imu->push_report(response(0x20, Bytes(8, 0)));
  z.imu->push_report(Bytes(10, 0xFF));
  z.imu->fail_next_read("unplugged");
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ((*driver)->read_event().error().kind(), GlassesError::Kind::PacketTimeout) << i;

  mark_app_exiting();
  z.imu->push_report(response(0x20, quaternion_data(0, 0, 0, 1)));
  EXPECT_EQ((*driver)->read_event().error().kind(), GlassesError::Kind::PacketTimeout);
  EXPECT_EQ(z.imu->pending_reports(), 1u) << "no read while exiting";
  clear_app_exiting();

  driver->reset();
  writes = z.cmd->writes();
  EXPECT_EQ(writes.back()[15], 0x15);
  EXPECT_EQ(writes.back()[19], 0) << "IMU output off at drop";
}

// Unplugged glasses give the HID back end only failed and empty reads: once
// the USB bus no longer lists them, the loss is reported as an error, which
// ends the connection as with the other drivers. Silent glasses that are
// still attached only time out.
TEST(ZembraDriver, HidBackendReportsUnpluggedGlasses) {
  using namespace std::chrono_literals;
  FakeZembra z;
  auto driver = z.open();
  ASSERT_TRUE(driver) << driver.error().debug();
  z.imu->push_report(response(0x20, quaternion_data(0, 0, 0, 1)));
  (void)pose_of(**driver);

  // Longer than the one second after which the bus is looked at.
  const auto silent_until = std::chrono::steady_clock::now() + 1500ms;
  while (std::chrono::steady_clock::now() < silent_until) {
    auto e = (*driver)->read_event();
    ASSERT_FALSE(e);
    ASSERT_EQ(e.error().kind(), GlassesError::Kind::PacketTimeout) << e.error().debug();
  }

  z.fake->remove_usb_device(kVendorId, 0x1011);
  z.imu->fail_next_read("hid_read_timeout: unexpected poll error (device disconnected)");
  const auto limit = std::chrono::steady_clock::now() + 30s;
  GlassesResult<GlassesEvent> e = tl::unexpected(GlassesError::packet_timeout());
  while (!e && e.error().kind() == GlassesError::Kind::PacketTimeout && std::chrono::steady_clock::now() < limit)
    e = (*driver)->read_event();
  ASSERT_FALSE(e) << "no event can come from unplugged glasses";
  EXPECT_EQ(e.error().message(), "Zembra glasses disconnected") << e.error().debug();
}

TEST(ZembraDriver, SelectionByModel) {
  {
    FakeZembra korr(0x1201);
    EXPECT_EQ(korr.open().error().message(), "Zembra requires official SDK");
  }
  {
    // An unknown HID id is skipped; the glasses on the USB bus are found.
    auto fake = std::make_shared<kx::platform::FakeHidBackend>();
    fake->add_device({.path = "x", .vendor_id = kVendorId, .product_id = 0x1012, .interface_number = 0});
    fake->add_usb_device({.vendor_id = kVendorId, .product_id = 0x1104});
    auto access = HidAccess::create(fake);
    auto r = open_zembra(OpenContext{[access] { return access; }, std::nullopt});
    EXPECT_EQ(r.error().message(), "Zembra requires official SDK") << "Pema Sorrel found over USB";
  }
  {
    auto fake = std::make_shared<kx::platform::FakeHidBackend>();
    auto access = HidAccess::create(fake);
    EXPECT_EQ(open_zembra(OpenContext{[access] { return access; }, std::nullopt}).error().kind(),
              GlassesError::Kind::NotFound);
    EXPECT_EQ(open_hid_device(**access, kVendorId, 1).error().kind(), GlassesError::Kind::NotFound);
  }
  EXPECT_EQ(zembra_model_from_pid(0x1141), ZembraModel::PemaQuill);
  EXPECT_FALSE(zembra_model_from_pid(0x1014));
  EXPECT_EQ(model_info(ZembraModel::PemaSorrel).pitch_adjustment, 0.0f);
}

// An orientation packet written out byte by byte from the protocol: magic,
// CRC-16/XMODEM 0x7FD1 over [4, 54), length 48, command 0x0020, and the
// quaternion (0.5, 0.5, 0.5, 0.5) as big-endian f32 at data offset 20.
const Bytes kQuaternionPacket = [] {
  Bytes p{0xFF, 0xFE, 0xD1, 0x7F, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00};
  p.resize(64, 0);
  return p;
}();

TEST(ZembraDriver, ChecksumMismatchIsReportedAndThePoseStillUsed) {
  FakeZembra z;
  auto driver = z.open();
  ASSERT_TRUE(driver) << driver.error().debug();
  const glm::quat expected(0.5f, 0.5f, -0.5f, -0.5f);  // (w, x, y, z) = (q3, q1, -q0, -q2)

  // The checksum as the protocol computes it: used, nothing reported.
  z.imu->push_report(kQuaternionPacket);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(pose_of(**driver), expected);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // A checksum that differs: one line on standard error, the pose used anyway.
  Bytes damaged = kQuaternionPacket;
  damaged[2] = 0x00;
  damaged[3] = 0x00;
  z.imu->push_report(damaged);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(pose_of(**driver), expected);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "parse_response: CRC mismatch. Expected 7FD1, Got 0000 for CmdID 0020\n");

  // The bounds that keep a packet inside the buffer still hold: a length
  // field of 100 is refused before any checksum is computed.
  Bytes too_long = kQuaternionPacket;
  too_long[4] = 100;
  z.imu->push_report(too_long);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ((*driver)->read_event().error().kind(), GlassesError::Kind::PacketTimeout);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "parse_response: data_len 88 inconsistent with total_rsp_len 64 or packet size\n");
}
