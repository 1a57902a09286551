#include "bridge/records.hpp"

#include <gtest/gtest.h>

namespace kx::bridge {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes f32_bytes(float f) {
  Bytes b(4);
  std::memcpy(b.data(), &f, 4);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Wire, PrimitivesAreLittleEndianWithoutGaps) {
  WireWriter w;
  w.boolean(true);
  w.u16(0x0102);
  w.i16(-2);
  w.u32(0x01020304);
  w.i32(-1);
  w.u64(0x0102030405060708ULL);
  w.text("hé");
  EXPECT_EQ(w.to_vector(), (Bytes{1, 0x02, 0x01, 0xfe, 0xff, 0x04, 0x03, 0x02, 0x01, 0xff, 0xff, 0xff, 0xff, 8, 7,
                                  6, 5, 4, 3, 2, 1, 3, 0, 0, 0, 'h', 0xc3, 0xa9}));
}

TEST(Wire, EmptyListAndAbsentOptional) {
  EXPECT_EQ(encode_to_vector(std::vector<ArDevice>{}), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(encode_to_vector(std::optional<Target>{}), (Bytes{0}));
  EXPECT_EQ(decode_from<std::vector<ArDevice>>(Bytes{0, 0, 0, 0}).value(), std::vector<ArDevice>{});
  EXPECT_EQ(decode_from<std::optional<Target>>(Bytes{0}).value(), std::nullopt);
}

TEST(Wire, AnyNonZeroByteReadsAsTrue) {
  EXPECT_EQ(decode_from<bool>(Bytes{2}).value(), true);
  FusionEvent ev = decode_from<FusionEvent>(Bytes{1, 0, 0, 0, 2}).value();
  EXPECT_EQ(ev, FusionEvent(fusion_event::CalibrationStarted{true}));
}

TEST(Wire, ServerMessageExamples) {
  EXPECT_EQ(encode_to_vector(ServerMessage(server_message::CameraMoveInput{1.0f, 2.0f, 0.5f})),
            cat({{12, 0, 0, 0}, f32_bytes(1.0f), f32_bytes(2.0f), f32_bytes(0.5f)}));
  EXPECT_EQ(encode_to_vector(ServerMessage(server_message::KeyboardInput{"KeyA", true})),
            (Bytes{17, 0, 0, 0, 4, 0, 0, 0, 'K', 'e', 'y', 'A', 1}));
  EXPECT_EQ(encode_to_vector(ServerMessage(server_message::HotKeyAction{HotKeyAction::recenter})),
            (Bytes{10, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(encode_to_vector(ServerMessage(server_message::GlassesCommand{fusion_command::Recenter{}})),
            (Bytes{8, 0, 0, 0, 4, 0, 0, 0}));
}

TEST(Wire, ImuFilterTypeWidths) {
  Bytes madgwick = encode_to_vector(ImuFilterType(imu_filter_type::Madgwick{0.1}));
  ASSERT_EQ(madgwick.size(), 4u + 8u);
  double beta;
  std::memcpy(&beta, madgwick.data() + 4, 8);
  EXPECT_EQ(beta, 0.1);
  EXPECT_EQ(encode_to_vector(ImuFilterType(imu_filter_type::FusionAhrs{0.5f, 2000.0f, 10.0f, 10.0f})),
            cat({{3, 0, 0, 0}, f32_bytes(0.5f), f32_bytes(2000.0f), f32_bytes(10.0f), f32_bytes(10.0f)}));
  EXPECT_EQ(encode_to_vector(ImuFilterType(imu_filter_type::Plain{})), (Bytes{0, 0, 0, 0}));
}

TEST(Wire, ArDeviceTypeTags) {
  EXPECT_EQ(encode_to_vector(ArDeviceType(ar_device_type::Zembra{})), (Bytes{5, 0, 0, 0}));
  EXPECT_EQ(encode_to_vector(ArDeviceType(ar_device_type::RayNeo{})), (Bytes{6, 0, 0, 0}));
  EXPECT_EQ(encode_to_vector(ArDeviceType(ar_device_type::Virtual{})), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(encode_to_vector(ArDeviceType(ar_device_type::Remote{"1.2.3.4:5"})),
            (Bytes{7, 0, 0, 0, 9, 0, 0, 0, '1', '.', '2', '.', '3', '.', '4', ':', '5'}));
  EXPECT_EQ(decode_from<ArDeviceType>(Bytes{5, 0, 0, 0}).value(), ArDeviceType(ar_device_type::Zembra{}));
  EXPECT_EQ(decode_from<ArDeviceType>(Bytes{8, 0, 0, 0}).error().kind, DecodeErrorKind::UnknownVariant);
}

TEST(Wire, GamepadStateIsTwelveBytes) {
  VigemXboxGamepadState s{0x1001, 0xff, 0x01, -32768, -32768, -32768, -32768};
  EXPECT_EQ(encode_to_vector(s), (Bytes{0x01, 0x10, 0xff, 0x01, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80}));
  EXPECT_EQ(decode_from<VigemXboxGamepadState>(encode_to_vector(s)).value(), s);
}

TEST(Wire, ClientMessageItems) {
  Bytes connected = encode_to_vector(ClientMessage(client_message::Connected{}));
  EXPECT_EQ(connected, (Bytes{2, 0, 0, 0}));
  EXPECT_EQ(encode_to_vector(ClientMessage(client_message::AddDisplay{1920, 1080})).size(), 12u);
  EXPECT_EQ(encode_to_vector(GlassesSettingsState{}).size(), 21u);
}

TEST(Wire, DecodeFailures) {
  struct Case {
    const char* what;
    Bytes bytes;
    DecodeErrorKind kind;
  };
  const Case cases[] = {
      {"client message tag 13", {13, 0, 0, 0}, DecodeErrorKind::UnknownVariant},
      {"negative tag", {0xff, 0xff, 0xff, 0xff}, DecodeErrorKind::UnknownVariant},
      {"fusion event tag 8", {11, 0, 0, 0, 8, 0, 0, 0}, DecodeErrorKind::UnknownVariant},
      {"add display cut short", {4, 0, 0, 0, 0, 0, 0x80}, DecodeErrorKind::Truncated},
      {"text longer than data", {11, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 'a'}, DecodeErrorKind::Truncated},
      {"malformed utf-8", {11, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0xc3, 0x28}, DecodeErrorKind::InvalidUtf8},
      {"huge quaternion count", {11, 0, 0, 0, 5, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f}, DecodeErrorKind::TooLarge},
  };
  for (const auto& c : cases) {
    auto r = decode_from<ClientMessage>(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
  }
}

TEST(Wire, FpsIndexOutsideTableIsAnIndexError) {
  auto r = decode_from<Fps>(Bytes{5, 0, 0, 0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, DecodeErrorKind::IndexOutOfRange);
  EXPECT_EQ(r.error().value, 5);
  EXPECT_EQ(decode_from<Fps>(Bytes{4, 0, 0, 0}).value(), Fps::f120);
  EXPECT_EQ(decode_from<Resolution>(Bytes{6, 0, 0, 0}).value(), Resolution::captured);
  EXPECT_FALSE(decode_from<Resolution>(Bytes{7, 0, 0, 0}));
}

TEST(Wire, FixedArraysKeepTheCountFromTheBytes) {
  // updateImu with a two-value "quaternion" and no position.
  Bytes b = cat({{5, 0, 0, 0, 2, 0, 0, 0}, f32_bytes(1), f32_bytes(2), {0}});
  auto ev = decode_from<FusionEvent>(b).value();
  auto& imu = std::get<fusion_event::UpdateImu>(ev);
  EXPECT_EQ(imu.field0, (std::vector<float>{1, 2}));
  EXPECT_FALSE(imu.field1.has_value());
}

TEST(Wire, TrailingBytesAreIgnored) {
  EXPECT_EQ(decode_from<std::uint16_t>(Bytes{1, 0, 9, 9}).value(), 1);
}

}  // namespace
}  // namespace kx::bridge
