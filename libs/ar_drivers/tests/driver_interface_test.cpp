#include <gtest/gtest.h>

#include "ar_drivers/glasses_driver.hpp"
#include "ar_drivers/hid_manager.hpp"
#include "platform/hid_fake.hpp"

using namespace kx::ar_drivers;

namespace {
class MinimalDriver final : public GlassesDriver {
 public:
  GlassesResult<GlassesEvent> read_event() override { return tl::unexpected(GlassesError::packet_timeout()); }
  GlassesResult<std::string> serial() override { return "s"; }
  std::string_view name() const override { return "Minimal"; }
};
}  // namespace

TEST(GlassesDriverInterface, DefaultsOfADriverThatOverridesOnlyTheRequiredOperations) {
  MinimalDriver d;
  EXPECT_TRUE(d.supported_settings().empty());
  EXPECT_FALSE(d.setting_max(SettingKind::Brightness));
  EXPECT_EQ(d.set_setting({SettingKind::Volume, 3}).error().kind(), GlassesError::Kind::NotImplemented);
  EXPECT_EQ(d.get_setting(SettingKind::Volume).error().kind(), GlassesError::Kind::NotImplemented);
  d.reset_pose(pose_reset::ResetPose{});
  EXPECT_FALSE(d.pitch_adjustment());
  EXPECT_FALSE(d.camera_image());
  EXPECT_FALSE(d.poll_camera_frame());
}

TEST(GlassesDriverInterface, ErrorDisplayAndDebugForms) {
  struct Case {
    GlassesError error;
    const char* display;
    const char* debug;
  };
  const Case cases[] = {
      {GlassesError::io(111, "Connection refused"), "I/O error",
       "IoError(Os { code: 111, message: \"Connection refused\" })"},
      {GlassesError::hid("open failed"), "Hidapi error", "HidError(HidApiError { message: \"open failed\" })"},
      {GlassesError::not_found(), "Glasses not found", "NotFound"},
      {GlassesError::not_implemented(), "Not implemented for these glasses", "NotImplemented"},
      {GlassesError::not_supported(), "Not supported", "NotSupported"},
      {GlassesError::packet_timeout(), "Packet timeout", "PacketTimeout"},
      {GlassesError::other("No data received from socket"), "No data received from socket",
       "Other(\"No data received from socket\")"},
      {GlassesError::other_string("too short: 3"), "too short: 3", "OtherString(\"too short: 3\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(GlassesDriverInterface, PoseResetFromCommandPayload) {
  EXPECT_TRUE(std::holds_alternative<pose_reset::ResetPose>(make_pose_reset(std::nullopt)));
  auto r = make_pose_reset(std::array<float, 7>{1, 2, 3, 4, 5, 6, 7});
  ASSERT_TRUE(std::holds_alternative<pose_reset::ResetOrigin>(r));
  EXPECT_EQ(std::get<pose_reset::ResetOrigin>(r).pose[6], 7.0f);
}

TEST(GlassesDriverInterface, ExitFlag) {
  clear_app_exiting();
  EXPECT_FALSE(app_exiting());
  mark_app_exiting();
  EXPECT_TRUE(app_exiting());
  clear_app_exiting();
  EXPECT_FALSE(app_exiting());
}

TEST(HidManager, XrealInterfacesByModelAndRole) {
  auto fake = std::make_shared<kx::platform::FakeHidBackend>();
  // An unrelated vendor with an Air product id, then the Ultra's interfaces.
  fake->add_device({.path = "other", .vendor_id = 0x1234, .product_id = 0x0426, .interface_number = 2});
  auto imu = fake->add_device({.path = "u2", .vendor_id = 0x3318, .product_id = 0x0426, .interface_number = 2});
  auto mcu = fake->add_device({.path = "u8", .vendor_id = 0x3318, .product_id = 0x0425, .interface_number = 8});
  auto hid = *HidAccess::create(fake);

  EXPECT_TRUE(open_xreal_interface(*hid, 3, 0));
  EXPECT_EQ(imu->open_count(), 1);
  EXPECT_TRUE(open_xreal_interface(*hid, 3, 1)) << "another product id of the same model";
  EXPECT_EQ(mcu->open_count(), 1);
  EXPECT_EQ(open_xreal_interface(*hid, 0, 0).error().kind(), GlassesError::Kind::NotFound);

  EXPECT_EQ(xreal_interface_number(0, 0), 3);
  EXPECT_EQ(xreal_interface_number(2, 1), 4);
  EXPECT_EQ(xreal_interface_number(4, 0), 1);
  EXPECT_EQ(xreal_interface_number(5, 1), 0);
}

TEST(HidManager, EnumeratesOnceAndOpensRecords) {
  auto fake = std::make_shared<kx::platform::FakeHidBackend>();
  fake->add_device({.path = "", .vendor_id = 1, .product_id = 2, .serial_number = "X"});
  auto hid = *HidAccess::create(fake);
  fake->add_device({.path = "late", .vendor_id = 3, .product_id = 4});
  EXPECT_EQ(hid->list().size(), 1u) << "interfaces attached later are not seen";
  EXPECT_EQ(fake->enumerate_count(), 1);

  EXPECT_TRUE(open_device(*hid, hid->list()[0])) << "no path: by ids and serial";
  kx::platform::HidDeviceInfo bare{.path = "", .vendor_id = 9, .product_id = 9};
  auto e = open_device(*hid, bare);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind(), GlassesError::Kind::HidError);
  EXPECT_NE(e.error().message().find("DeviceInfo { vendor_id: 9, product_id: 9, path: \"\" }"), std::string::npos);

  fake->fail_enumerate("boom");
  EXPECT_EQ(HidAccess::create(fake).error().to_string(), "Failed to initialize hidapi");
}

TEST(HidManager, ModelCodes) {
  EXPECT_EQ(xreal_air_model(0x0423), 0);
  EXPECT_EQ(xreal_air_model(0x0426), 3);
  EXPECT_EQ(xreal_air_model(0x0442), 5);
  EXPECT_FALSE(xreal_air_model(0x0435));
  EXPECT_EQ(xreal_one_model(0x0436), 0);
  EXPECT_EQ(xreal_one_model(0x1D9D), 3);
  EXPECT_FALSE(xreal_one_model(0x0424));
  EXPECT_TRUE(is_zembra_device(0x35CA, 0x1211));
  EXPECT_FALSE(is_zembra_device(0x35CA, 0x1212));
  EXPECT_FALSE(is_zembra_device(0x35CB, 0x1011));
}
