// The Wi-Fi address: only interfaces that sysfs marks as wireless count.

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_common/network_info.hpp"

namespace kx::app {
namespace {

TEST(LinuxNetworkInfo, OnlyAWirelessInterfaceGivesTheAddress) {
  QTemporaryDir sys;
  ASSERT_TRUE(sys.isValid());
  // No interface is wireless: no address, though loopback has one.
  EXPECT_EQ(LinuxNetworkInfo(sys.path()).wifiIPv4(), std::nullopt);
  // A sysfs in which loopback is wireless makes its address the answer.
  ASSERT_TRUE(QDir(sys.path()).mkpath("lo/wireless"));
  EXPECT_EQ(LinuxNetworkInfo(sys.path()).wifiIPv4(), QString("127.0.0.1"));
}

}  // namespace
}  // namespace kx::app
