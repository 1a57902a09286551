#include "cli/check_gpu.hpp"

#include <gtest/gtest.h>

using namespace tarvel::data::check_gpu;

TEST(CheckGpu, ReportKeysInFixedOrder) {
  EXPECT_EQ(to_json({1, 2}), R"({"dx12_adapters":1,"vulkan_adapters":2})");
  EXPECT_EQ(to_json({0, 0}), R"({"dx12_adapters":0,"vulkan_adapters":0})");
}

TEST(CheckGpu, ProbeRunsWithoutDisplayOrGpu) {
  // lavapipe and llvmpipe may or may not be there; the probe must come back either way.
  auto report = probe();
  EXPECT_LT(report.vulkan_adapters, 64u);
  EXPECT_LT(report.dx12_adapters, 64u);
}
