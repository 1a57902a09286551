#include "usb_protocol.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_provider.hpp"
#include "packet_bytes.hpp"
#include "log.hpp"

namespace zembra::xr {
namespace {

using testing::PacketSizeProvider;

struct Received {
  int calls = 0;
  std::uint16_t id = 0;
  std::vector<std::uint8_t> payload;
  std::uint32_t fine = 0;
  std::uint32_t coarse = 0;
};

ResponseHandler recorder(Received& r) {
  return [&r](std::uint16_t id, const std::uint8_t* p, std::uint16_t n, std::uint32_t fine, std::uint32_t coarse) {
    ++r.calls;
    r.id = id;
    r.payload.assign(p, p + n);
    r.fine = fine;
    r.coarse = coarse;
  };
}

class UsbProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { set_log_level(0); }
  void TearDown() override { set_log_level(2); }
};

TEST_F(UsbProtocolTest, Crc16IsXmodem) {
  const char* digits = "123456789";
  EXPECT_EQ(UsbProtocolValidatorV1::CalculateCrc16(reinterpret_cast<const std::uint8_t*>(digits), 9), 0x31C3);
  EXPECT_EQ(UsbProtocolValidatorV1::CalculateCrc16(nullptr, 9), 0);
}

TEST_F(UsbProtocolTest, ChecksumWrapsAtSixteenBits) {
  std::vector<std::uint8_t> bytes(256, 0xFF);
  EXPECT_EQ(UsbProtocolValidatorV2::CalculateChecksum(bytes.data(), 256), 0xFF00);
  EXPECT_EQ(UsbProtocolValidatorV2::CalculateChecksum(bytes.data(), 0), 0);
}

TEST_F(UsbProtocolTest, V1BuildFramesAFullPacket) {
  UsbProtocolBuilderV1 builder;
  std::uint8_t out[64];
  std::memset(out, 0xAA, sizeof out);
  std::uint16_t out_length = 0;
  const std::uint8_t payload = 0x01;
  ASSERT_EQ(builder.Build(0x0015, &payload, 1, out, &out_length, 64), 0);
  EXPECT_EQ(out_length, 64);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xFE);
  EXPECT_EQ(read_le16(out + 4), 13);
  for (int i = 6; i < 14; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(read_le16(out + 14), 0x0015);
  EXPECT_EQ(read_le16(out + 16), 0);
  EXPECT_EQ(out[18], 0x01);
  for (int i = 19; i < 64; ++i) EXPECT_EQ(out[i], 0) << i;
  // CRC-16/XMODEM of bytes 4..18, worked out apart from the library.
  EXPECT_EQ(out[2], 0x27);
  EXPECT_EQ(out[3], 0x25);
}

TEST_F(UsbProtocolTest, V1PayloadLimitFollowsPacketSize) {
  UsbProtocolBuilderV1 builder;
  std::vector<std::uint8_t> payload(494, 7);
  std::vector<std::uint8_t> out(512);
  std::uint16_t out_length = 0;
  EXPECT_EQ(builder.Build(0x20, payload.data(), 47, out.data(), &out_length, 64), -1);
  EXPECT_EQ(builder.Build(0x20, payload.data(), 46, out.data(), &out_length, 64), 0);
  EXPECT_EQ(builder.Build(0x20, payload.data(), 494, out.data(), &out_length, 512), 0);
  EXPECT_EQ(out_length, 512);
  EXPECT_EQ(builder.Build(0x20, payload.data(), 1, nullptr, &out_length, 64), -1);
}

TEST_F(UsbProtocolTest, V2BuildIsHeaderPlusPayload) {
  UsbProtocolBuilderV2 builder;
  std::uint8_t out[64];
  std::uint16_t out_length = 0;
  const std::uint8_t payload[2] = {0x90, 0x85};
  ASSERT_EQ(builder.Build(0x0301, payload, 2, out, &out_length, 64), 0);
  EXPECT_EQ(out_length, 10);
  const std::uint8_t expected[10] = {0x10, 0x00, 0x01, 0x03, 0x02, 0x00, 0x15, 0x01, 0x90, 0x85};
  EXPECT_EQ(std::memcmp(out, expected, 10), 0);
  EXPECT_EQ(builder.Build(0x0301, payload, 57, out, &out_length, 64), -1);
}

std::vector<std::uint8_t> v1_response(std::uint16_t id, std::vector<std::uint8_t> payload, std::uint16_t size = 64) {
  return testing::v1_frame(id, payload, 0, 0, size);
}

// Error lines of the library logger, while a test runs.
std::vector<std::string> g_errors;
void collect_errors(int level, const char*, const char* message) {
  if (level == 1) g_errors.emplace_back(message);
}
struct ErrorLog {
  ErrorLog() {
    g_errors.clear();
    set_log_level(1);
    set_log_hook(collect_errors);
    ::testing::internal::CaptureStderr();
  }
  ~ErrorLog() {
    (void)::testing::internal::GetCapturedStderr();
    set_log_hook(nullptr);
    set_log_level(0);
  }
};

// V1 response 0x0015 with payload 01, stampFine 1000, stampCoarse 2, and
// its CRC-16/XMODEM 0x2F9D (low byte first), written out byte by byte.
std::vector<std::uint8_t> v1_literal() {
  std::vector<std::uint8_t> p{0xFF, 0xFD, 0x9D, 0x2F, 0x0D, 0x00, 0xE8, 0x03, 0x00, 0x00,
                              0x02, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x01};
  p.resize(64, 0);
  return p;
}

TEST_F(UsbProtocolTest, V1CrcMismatchIsLoggedAndThePacketStillHandled) {
  PacketSizeProvider provider(64);
  struct Case {
    const char* what;
    std::uint8_t crc_low, crc_high;
    const char* logged;
  };
  const Case cases[] = {
      {"CRC as the protocol computes it", 0x9D, 0x2F, nullptr},
      {"CRC that differs", 0x00, 0x00, "UsbProtocolParser: CRC mismatch - calculated: 0x2F9D, packet: 0x0000"},
      {"CRC byte-swapped", 0x2F, 0x9D, "UsbProtocolParser: CRC mismatch - calculated: 0x2F9D, packet: 0x9D2F"},
  };
  for (const Case& c : cases) {
    Received r;
    UsbProtocolParserV1 parser(&provider, recorder(r));
    auto packet = v1_literal();
    packet[2] = c.crc_low;
    packet[3] = c.crc_high;
    ErrorLog log;
    EXPECT_TRUE(parser.Parse(packet.data())) << c.what;
    EXPECT_EQ(r.calls, 1) << c.what;
    EXPECT_EQ(r.id, 0x0015) << c.what;
    EXPECT_EQ(r.payload, std::vector<std::uint8_t>{0x01}) << c.what;
    EXPECT_EQ(r.fine, 1000u) << c.what;
    EXPECT_EQ(r.coarse, 2u) << c.what;
    if (c.logged) {
      EXPECT_EQ(g_errors, std::vector<std::string>{c.logged}) << c.what;
    } else {
      EXPECT_TRUE(g_errors.empty()) << c.what;
    }
  }
}

TEST_F(UsbProtocolTest, V2ChecksumMismatchIsLoggedAndThePacketStillHandled) {
  PacketSizeProvider provider(64);
  // Version 0x1F, type 0, msgId 0x5122, length 2, checksum 0x0003, payload 00 03.
  std::vector<std::uint8_t> packet{0x1F, 0x00, 0x22, 0x51, 0x02, 0x00, 0x03, 0x00, 0x00, 0x03};
  packet.resize(64, 0);
  for (std::uint8_t field : {0x03, 0x04}) {
    Received r;
    UsbProtocolParserV2 parser(&provider, recorder(r));
    packet[6] = field;
    ErrorLog log;
    EXPECT_TRUE(parser.Parse(packet.data())) << int{field};
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.id, 0x5122);
    EXPECT_EQ(r.payload, (std::vector<std::uint8_t>{0, 3}));
    if (field == 0x03) {
      EXPECT_TRUE(g_errors.empty());
    } else {
      EXPECT_EQ(g_errors,
                std::vector<std::string>{"UsbProtocolParserV2: Checksum mismatch - calculated: 0x0003, packet: 0x0004"});
    }
  }
}

TEST_F(UsbProtocolTest, V1ParseRoundTripWithStamps) {
  PacketSizeProvider provider(64);
  Received r;
  UsbProtocolParserV1 parser(&provider, recorder(r));
  auto packet = v1_response(0x0005, {0x00, 0x04});
  packet[6] = 0xE8;  // stampFine 1000
  packet[7] = 0x03;
  packet[10] = 2;  // stampCoarse 2
  testing::seal_v1(packet);
  ASSERT_TRUE(parser.Parse(packet.data()));
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.id, 0x0005);
  EXPECT_EQ(r.payload, (std::vector<std::uint8_t>{0x00, 0x04}));
  EXPECT_EQ(r.fine, 1000u);
  EXPECT_EQ(r.coarse, 2u);
}

TEST_F(UsbProtocolTest, V1ParseRejectsBadPackets) {
  PacketSizeProvider provider(64);
  Received r;
  UsbProtocolParserV1 parser(&provider, recorder(r));

  auto echo = v1_response(0x15, {1});
  echo[1] = 0xFE;  // an echo of a request
  EXPECT_FALSE(parser.Parse(echo.data()));

  auto empty = v1_response(0x15, {1});
  write_le16(empty.data() + 4, 12);
  testing::seal_v1(empty);
  EXPECT_FALSE(parser.Parse(empty.data()));

  auto too_long = v1_response(0x15, {1});
  write_le16(too_long.data() + 4, 12 + 47);
  EXPECT_FALSE(parser.Parse(too_long.data()));

  EXPECT_FALSE(parser.Parse(nullptr));
  EXPECT_EQ(r.calls, 0);
}

TEST_F(UsbProtocolTest, V1ParseAcceptsLargestPayloadOnVessaSize) {
  PacketSizeProvider provider(512);
  Received r;
  UsbProtocolParserV1 parser(&provider, recorder(r));
  std::vector<std::uint8_t> payload(494);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
  auto packet = v1_response(0x0300, payload, 512);
  ASSERT_TRUE(parser.Parse(packet.data()));
  EXPECT_EQ(r.payload, payload);
}

std::vector<std::uint8_t> v2_packet(std::uint8_t version, std::uint16_t id, std::vector<std::uint8_t> payload) {
  auto packet = testing::v2_frame(version, id, payload);
  packet.resize(64, 0);
  return packet;
}

TEST_F(UsbProtocolTest, V2ParseChecksVersionAndLength) {
  PacketSizeProvider provider(64);
  Received r;
  UsbProtocolParserV2 parser(&provider, recorder(r));

  EXPECT_TRUE(parser.Parse(v2_packet(0x1F, 0x5122, {0, 3}).data()));
  EXPECT_EQ(r.id, 0x5122);
  EXPECT_EQ(r.payload, (std::vector<std::uint8_t>{0, 3}));
  EXPECT_EQ(r.fine, 0u);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> packet;
  };
  std::vector<Case> rejected{
      {"version 0x00", v2_packet(0x00, 0x5122, {0, 3})},
      {"version 0xF0", v2_packet(0xF0, 0x5122, {0, 3})},
      {"empty payload", v2_packet(0x10, 0x5122, {})},
      {"length 57", [] {
         auto p = v2_packet(0x10, 0x5122, {0, 3});
         write_le16(p.data() + 4, 57);
         return p;
       }()},
  };
  for (const Case& c : rejected) EXPECT_FALSE(parser.Parse(c.packet.data())) << c.name;
  EXPECT_EQ(r.calls, 1);
}

}  // namespace
}  // namespace zembra::xr
