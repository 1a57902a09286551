#include <gtest/gtest.h>

#include <thread>

#include "platform/hid_fake.hpp"

using namespace kx::platform;

TEST(FakeHid, EnumeratesOpensAndRecords) {
  FakeHidBackend hid;
  auto a = hid.add_device({.path = "p0", .vendor_id = 0x3318, .product_id = 0x0424, .interface_number = 3});
  hid.add_device({.path = "p1", .vendor_id = 0x04D2, .product_id = 0x0680, .serial_number = "S1"});
  hid.add_usb_device({.vendor_id = 0x35CA, .product_id = 0x1011});

  auto list = hid.enumerate();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].interface_number, 3);
  EXPECT_EQ(hid.list_usb_devices()->size(), 1u);

  EXPECT_FALSE(hid.open_path("nope"));
  EXPECT_FALSE(hid.open(0x04D2, 0x0680, std::string("S2")));
  EXPECT_TRUE(hid.open(0x04D2, 0x0680, std::string("S1")));

  auto dev = hid.open_path("p0");
  ASSERT_TRUE(dev);
  a->on_write([&](const FakeHidScript::Bytes& w) { a->push_report({0xAA, w.at(0)}); });
  const std::uint8_t cmd[] = {0x07, 0x01};
  EXPECT_EQ(*(*dev)->write(cmd), 2u);
  std::uint8_t buf[8] = {};
  EXPECT_EQ(*(*dev)->read_timeout(buf, 0), 2u);
  EXPECT_EQ(buf[0], 0xAA);
  EXPECT_EQ(buf[1], 0x07);
  EXPECT_EQ(*(*dev)->read_timeout(buf, 5), 0u) << "nothing queued: the wait passes";

  const std::uint8_t feat[] = {0x02, 0x10};
  (*dev)->send_feature_report(feat);
  a->set_feature_reply(0x05, {0x05, 0x33});
  std::uint8_t fbuf[4] = {0x05};
  EXPECT_EQ(*(*dev)->get_feature_report(fbuf), 2u);
  EXPECT_EQ(fbuf[1], 0x33);
  EXPECT_EQ(a->writes().size(), 1u);
  ASSERT_EQ(a->feature_reports().size(), 1u);
  EXPECT_EQ(a->feature_reports()[0][1], 0x10);

  a->fail_next_read("device gone");
  auto r = (*dev)->read(buf);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "device gone");
  dev->reset();
  EXPECT_EQ(a->close_count(), 1);
}

TEST(FakeHid, BlockingReadWakesOnReport) {
  FakeHidBackend hid;
  auto a = hid.add_device({.path = "p0"});
  auto dev = *hid.open_path("p0");
  std::thread feeder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    a->push_report({1, 2, 3});
  });
  std::uint8_t buf[2] = {};
  EXPECT_EQ(*dev->read(buf), 2u) << "a long report is cut to the buffer";
  feeder.join();
}

TEST(FakeHid, ScriptedFailures) {
  FakeHidBackend hid;
  auto a = hid.add_device({.path = "p0"});
  a->fail_open("busy");
  EXPECT_EQ(hid.open_path("p0").error().message, "busy");
  hid.fail_enumerate("no hid");
  EXPECT_FALSE(hid.enumerate());
  hid.fail_usb_listing("no usb");
  EXPECT_FALSE(hid.list_usb_devices());
}
