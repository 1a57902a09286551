#include <gtest/gtest.h>

#include "bridge/native_lib.hpp"

namespace kx::bridge {
namespace {

TEST(NativeBridgeBeforeInit, EveryWrapperFailsAtOnce) {
  ASSERT_EQ(NativeLib::instance().api(), nullptr);
  auto devices = virtualDevice();
  ASSERT_TRUE(devices.ready());
  EXPECT_EQ(devices.result()->error().kind, BridgeErrorKind::NotInitialised);
  EXPECT_NE(to_string(devices.result()->error()).find("NativeLib::init"), std::string::npos);

  auto service = SocketService::newInstance();
  ASSERT_TRUE(service.ready());
  EXPECT_FALSE(*service.result());

  bool failed = false;
  SocketService().clientMessages().listen({nullptr, [&](const BridgeError& e) {
                                             failed = e.kind == BridgeErrorKind::NotInitialised;
                                           },
                                           nullptr});
  EXPECT_TRUE(failed);
  EXPECT_EQ(immersiveAssetToJson({"a", "b"}).error().kind, BridgeErrorKind::NotInitialised);
}

}  // namespace
}  // namespace kx::bridge
