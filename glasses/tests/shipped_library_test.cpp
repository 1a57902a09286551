// The shipped libglasses.so, over the system hidapi: it loads, exports only
// its C interface, and with no glasses attached fails commands in bounded time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "glasses_api.hpp"

namespace {

using namespace std::chrono_literals;

TEST(ShippedLibrary, ExportsOnlyTheCInterface) {
  glasses_test::GlassesApi api(GLASSES_LIBRARY);
  EXPECT_STREQ(api.GetVersionString(), "2.3.1");
  // Internal C++ symbols stay hidden.
  EXPECT_EQ(dlsym(api.library, "_ZN6zembra2xr13print_messageEhPKcS2_z"), nullptr);
  // hidapi comes from the system library, found by its soname.
  Dl_info info{};
  ASSERT_NE(dladdr(dlsym(api.library, "hid_init"), &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("libhidapi-hidraw.so.0"), std::string::npos) << info.dli_fname;
}

TEST(ShippedLibrary, NoGlassesAttached) {
  glasses_test::GlassesApi api(GLASSES_LIBRARY);
  api.xr_device_provider_set_log_level(0);
  void* handle = api.xr_device_provider_create(0x1201);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(api.xr_device_provider_initialize(handle, nullptr, nullptr), 0);
  EXPECT_EQ(api.xr_device_provider_start(handle), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(api.xr_device_provider_get_brightness_level(handle), -3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(api.xr_device_provider_shutdown(handle), 0);
  api.xr_device_provider_destroy(handle);
}

}  // namespace
