#include "imu_data_parser.hpp"

#include <gtest/gtest.h>

#include "imu_bytes.hpp"
#include "log.hpp"

namespace zembra::xr {
namespace {

using namespace testing;

class ImuParserTest : public ::testing::Test {
 protected:
  void SetUp() override { set_log_level(0); }
  void TearDown() override { set_log_level(2); }
  UsbImuDataParserV1 v1;
  UsbImuDataParserV2 v2;
};

TEST_F(ImuParserTest, V1_0307ValuesAndCounter) {
  std::vector<std::uint8_t> p(46, 0);
  p[0] = 0x3F;
  p[1] = 0x80;  // 1.0f
  put_be_float(p, 24, -2.5f);
  p[44] = 0x01;  // counter 256
  auto result = v1.Parse(0x0307, p.data(), 46);
  auto* r = dynamic_cast<ImuData0x0307*>(result.get());
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->valid);
  EXPECT_EQ(r->values[0], 1.0f);
  EXPECT_EQ(r->values[6], -2.5f);
  EXPECT_EQ(r->counter, 256u);
}

TEST_F(ImuParserTest, V1_0308EulerAndQuaternion) {
  std::vector<std::uint8_t> p(36, 0);
  const float e[3] = {0.1f, 0.2f, 0.3f};
  const float q[4] = {1.0f, 0.0f, -0.5f, 0.25f};
  for (int i = 0; i < 3; ++i) put_be_float(p, 4 * static_cast<std::size_t>(i), e[i]);
  for (int i = 0; i < 4; ++i) put_be_float(p, 20 + 4 * static_cast<std::size_t>(i), q[i]);
  auto result = v1.Parse(0x0308, p.data(), 36);
  auto* r = dynamic_cast<ImuData0x0308*>(result.get());
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->valid);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r->euler[i], e[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r->quaternion[i], q[i]);
}

TEST_F(ImuParserTest, V1_0309FieldsAndLengths) {
  const float values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9.5f};
  auto p = v1_0309(values, 10, 20, 0xABCDEF, 100);
  auto result = v1.Parse(0x0309, p.data(), 46);
  auto* r = dynamic_cast<ImuData0x0309*>(result.get());
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->valid);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r->values[i], values[i]);
  EXPECT_EQ(r->delays[0], 10u);
  EXPECT_EQ(r->delays[1], 20u);
  EXPECT_EQ(r->delays[2], 0xABCDEFu);
  EXPECT_FLOAT_EQ(r->aux, 20.0f);

  auto short_result = v1.Parse(0x0309, p.data(), 45);
  ASSERT_NE(short_result, nullptr);
  EXPECT_FALSE(short_result->valid);
  p.resize(50, 0xEE);
  EXPECT_TRUE(v1.Parse(0x0309, p.data(), 50)->valid);
}

TEST_F(ImuParserTest, V1RejectsUnknownIdsAndEmptyInput) {
  std::vector<std::uint8_t> p(46, 0);
  EXPECT_EQ(v1.Parse(0x030A, p.data(), 46), nullptr);
  EXPECT_EQ(v1.Parse(0x0309, nullptr, 46), nullptr);
  EXPECT_EQ(v1.Parse(0x0309, p.data(), 0), nullptr);
  EXPECT_FALSE(v1.Parse(0x0307, p.data(), 45)->valid);
  EXPECT_FALSE(v1.Parse(0x0308, p.data(), 35)->valid);
}

TEST_F(ImuParserTest, V2TimesAuxAndValues) {
  const float values[9] = {0.5f, -1, 2, 3, 4, 5, 6, 7, 8};
  auto p = v2_0309(5, 0, 0x0258, values, 7, 3);
  auto result = v2.Parse(0x6309, p.data(), 56);
  auto* r = dynamic_cast<ImuData0x0309V2*>(result.get());
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->valid);
  EXPECT_EQ(r->time1, -2000);
  EXPECT_EQ(r->time2, 2000);
  EXPECT_FLOAT_EQ(r->aux, 100.0f);  // 600 * 0.2 capped
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r->values[i], values[i]);

  auto with_seconds = v2_0309(1000, 3, 50, values, 10, 20);
  auto result2 = v2.Parse(0x7309, with_seconds.data(), 56);
  auto* r2 = dynamic_cast<ImuData0x0309V2*>(result2.get());
  ASSERT_NE(r2, nullptr);
  EXPECT_EQ(r2->time1, 990000 + 3000000);
  EXPECT_FLOAT_EQ(r2->aux, 10.0f);
}

TEST_F(ImuParserTest, V2RejectsOtherFunctionsAndShortPayloads) {
  std::vector<std::uint8_t> p(56, 0);
  EXPECT_EQ(v2.Parse(0x6308, p.data(), 56), nullptr);
  EXPECT_EQ(v2.Parse(0x6309, nullptr, 56), nullptr);
  EXPECT_FALSE(v2.Parse(0x6309, p.data(), 55)->valid);
}

}  // namespace
}  // namespace zembra::xr
