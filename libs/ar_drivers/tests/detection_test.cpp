#include <gtest/gtest.h>

#include "ar_drivers/detection.hpp"
#include "base/debug.hpp"
#include "platform/hid_fake.hpp"

using namespace kx::ar_drivers;
namespace adt = kx::ar_drivers::ar_device_type;

namespace {

std::string name_of(const std::optional<ArDeviceType>& t) { return t ? kx::debug(*t) : "none"; }

HidAccessSource fake_source(std::shared_ptr<kx::platform::FakeHidBackend> fake) {
  auto access = HidAccess::create(std::move(fake));
  return [access] { return access; };
}

class NamedDriver final : public GlassesDriver {
 public:
  explicit NamedDriver(std::string name) : name_(std::move(name)) {}
  GlassesResult<GlassesEvent> read_event() override { return tl::unexpected(GlassesError::packet_timeout()); }
  GlassesResult<std::string> serial() override { return std::string(); }
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace

TEST(Detection, ClassificationTable) {
  struct Case {
    std::uint16_t pid, vid;
    const char* expected;
  };
  const Case cases[] = {
      {0x0424, 0x3318, "Xreal"},   {0x0424, 0x9999, "Xreal"},   {0x0442, 0x0000, "Xreal"},
      {0x0435, 0x1234, "XrealOne"}, {0x1D9D, 0x3318, "XrealOne"},
      {0x573C, 0x0486, "Nreal"},   {0x573C, 0x04D2, "Rokid"},   {0x573C, 0x05A9, "none"},
      {0x0680, 0x04D2, "Rokid"},   {0x0680, 0x05A9, "Nreal"},   {0x0680, 0x0486, "none"},
      {0x1011, 0x35CA, "Zembra"},  {0x1211, 0x35CA, "Zembra"},  {0x1012, 0x35CA, "none"},
      {0xAF50, 0x04D2, "Rokid"},   {0xAF50, 0x1BBB, "RayNeo"},  {0xAF50, 0x3941, "RayNeo"},
      {0xAF50, 0x1234, "none"},    {0x7777, 0x04D2, "Rokid"},   {0x7777, 0x1234, "none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_of(classify_usb_device(c.pid, c.vid)), c.expected)
        << std::hex << "pid " << c.pid << " vid " << c.vid;
}

TEST(Detection, ListingTakesTheFirstHidMatchAndZembraFromUsb) {
  auto fake = std::make_shared<kx::platform::FakeHidBackend>();
  fake->add_device({.path = "kbd", .vendor_id = 0x046D, .product_id = 0xC31C});
  fake->add_device({.path = "a3",
                    .vendor_id = 0x3318,
                    .product_id = 0x0424,
                    .manufacturer_string = "XREAL",
                    .product_string = "XREAL Air",
                    .interface_number = 3});
  fake->add_device({.path = "a4", .vendor_id = 0x3318, .product_id = 0x0424, .interface_number = 4});
  fake->add_device({.path = "r", .vendor_id = 0x04D2, .product_id = 0x0680});
  fake->add_usb_device({.vendor_id = 0x35CA, .product_id = 0x1101, .product = "Pema"});
  fake->add_usb_device({.vendor_id = 0x1D6B, .product_id = 0x0002});

  auto list = list_connected_glasses(fake_source(fake));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (ConnectedGlasses{"XREAL Air", "XREAL", adt::Xreal{}, 0x0424, 0x3318}));
  EXPECT_EQ(list[1], (ConnectedGlasses{"Pema", "Unknown", adt::Zembra{}, 0x1101, 0x35CA}));
}

TEST(Detection, ListingWithAZembraHidEntrySkipsTheUsbBusAndSurvivesFailures) {
  auto fake = std::make_shared<kx::platform::FakeHidBackend>();
  fake->add_device({.path = "z", .vendor_id = 0x35CA, .product_id = 0x1011});
  fake->add_usb_device({.vendor_id = 0x35CA, .product_id = 0x1011});
  auto list = list_connected_glasses(fake_source(fake));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].product_name, "Unknown");

  auto empty_hid = std::make_shared<kx::platform::FakeHidBackend>();
  empty_hid->fail_usb_listing("no sysfs");
  EXPECT_TRUE(list_connected_glasses(fake_source(empty_hid)).empty());

  HidAccessSource broken = [] { return GlassesResult<std::shared_ptr<HidAccess>>(tl::unexpected(GlassesError::other("Failed to initialize hidapi"))); };
  EXPECT_TRUE(list_connected_glasses(broken).empty());
}

TEST(Detection, FactoryDispatchAndAutodetectionOrder) {
  std::vector<std::string> tried;
  auto failing = [&](std::string brand) {
    return [&tried, brand](const OpenContext&) -> GlassesResult<DriverBox> {
      tried.push_back(brand);
      return tl::unexpected(GlassesError::not_found());
    };
  };
  DriverFactory factory;
  factory.brands = BrandDrivers{failing("xreal"), failing("xreal_one"), failing("rokid"),
                                failing("nreal"), failing("rayneo"),    failing("zembra")};

  auto r = autodetect_glasses(std::nullopt, factory);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), GlassesError::Kind::NotFound);
  EXPECT_EQ(tried, (std::vector<std::string>{"xreal", "xreal_one", "zembra", "rokid", "rayneo", "nreal"}));

  std::optional<GlassesConfig> seen_config;
  factory.brands.rokid = [&](const OpenContext& ctx) -> GlassesResult<DriverBox> {
    seen_config = ctx.config;
    return DriverBox(std::make_unique<NamedDriver>("Rokid Max"));
  };
  tried.clear();
  GlassesConfig config{.zembra = std::nullopt, .enable_camera_callback = true};
  auto found = autodetect_glasses(config, factory);
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)->name(), "Rokid Max");
  EXPECT_EQ(tried, (std::vector<std::string>{"xreal", "xreal_one", "zembra"}));
  EXPECT_EQ(seen_config, config);

  EXPECT_EQ(connect_glasses(adt::Virtual{}, std::nullopt, factory).error().kind(), GlassesError::Kind::NotFound);
  EXPECT_TRUE(connect_glasses(adt::Rokid{}, std::nullopt, factory));
}

TEST(Detection, ParseDeviceType) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"\"Xreal\"", "Xreal"},
      {"  \"RayNeo\"\n", "RayNeo"},
      {"\"Virtual\"", "Virtual"},
      {"{\"Remote\": \"127.0.0.1:5555\"}", "Remote(\"127.0.0.1:5555\")"},
      {"\"Remote\"", "none"},
      {"\"Xreal\" x", "none"},
      {"xreal", "Xreal"},
      {"XREAL_ONE", "XrealOne"},
      {"Rokid", "Rokid"},
      {"nReal", "Nreal"},
      {"rayneo", "RayNeo"},
      {"ZEMBRA", "Zembra"},
      {"REMOTE", "Remote(\"0.0.0.0:4242\")"},
      {"virtual", "none"},
      {"Virtual", "none"},
      {"", "none"},
      {"xreal ", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_of(parse_device_type(c.text)), c.expected) << c.text;
}
