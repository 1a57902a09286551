#include "cli/check_gpu.hpp"

#include <gtest/gtest.h>

using namespace tarvel::data::check_gpu;

TEST(CheckGpu, ReportKeysInFixedOrder) {
  EXPECT_EQ(to_json({1, 2}), R"({"dx12_adapters":1,"vulkan_adapters":2})");
  EXPECT_EQ(to_json({0, 0}), R"({"dx12_adapters":0,"vulkan_adapters":0})");
}

TEST(CheckGpu, ProbeFindsTheSoftwareAdaptersWithoutDisplayOrGpu) {
  // Mesa serves both back ends on the CPU: llvmpipe for OpenGL (the default
  // back end here), lavapipe for Vulkan.
  auto report = probe();
  EXPECT_GE(report.dx12_adapters, 1u);
  EXPECT_GE(report.vulkan_adapters, 1u);
  EXPECT_EQ(count_opengl_adapters(), report.dx12_adapters);
  EXPECT_EQ(count_vulkan_adapters(), report.vulkan_adapters);
}
