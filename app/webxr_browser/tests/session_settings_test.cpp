// The view settings record: reading, limits and stored form.
#include <gtest/gtest.h>

#include "webxr_browser/models/webxr_session_settings.hpp"

namespace kx::webxr {
namespace {

TEST(SessionSettings, ReadsMemberByMember) {
  const auto s = WebxrSessionSettings::fromJsonString(
      R"({"fov": 75, "stereoEnabled": "true", "passthroughEnabled": true, "passthroughFov": null})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->fov, 75.0);
  EXPECT_FALSE(s->stereoEnabled);
  EXPECT_TRUE(s->passthroughEnabled);
  EXPECT_EQ(s->passthroughFov, 90.0);
  // An integer read back is written as a real after the next change.
  WebxrSessionSettings::Changes c;
  c.stereoEnabled = true;
  EXPECT_EQ(s->copyWith(c).toJsonString(),
            R"({"fov":75.0,"stereoEnabled":true,"passthroughEnabled":true,"passthroughFov":90.0})");
  EXPECT_FALSE(WebxrSessionSettings::fromJsonString("[]"));
  EXPECT_FALSE(WebxrSessionSettings::fromJsonString("nope"));
  EXPECT_EQ(WebxrSessionSettings::fromJsonString("{}"), WebxrSessionSettings{});
}

TEST(SessionSettings, LimitsApplyOnlyToWhatIsShownAndSent) {
  const auto s = WebxrSessionSettings::fromJsonString(R"({"fov": 200, "passthroughFov": 10})");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->fov, 200.0);
  EXPECT_EQ(s->clampedFov(), 120.0);
  EXPECT_EQ(s->clampedPassthroughFov(), 45.0);
  WebxrSessionSettings low;
  low.fov = 10;
  low.passthroughFov = 500;
  EXPECT_EQ(low.clampedFov(), 30.0);
  EXPECT_EQ(low.clampedPassthroughFov(), 170.0);
}

}  // namespace
}  // namespace kx::webxr
