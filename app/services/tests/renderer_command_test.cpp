// The renderer's command line as the control application builds it, and the
// GPU back end it chooses (with the probe of the scripted renderer).

#include <gtest/gtest.h>

#include "app_common/logger.hpp"
#include "app_test_support.hpp"

namespace kx::app {
namespace {

using namespace test;
namespace dt = bridge::ar_device_type;

class RendererCommand : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.start()); }

  QStringList command(std::optional<ArDeviceType> device, std::optional<QString> json,
                      std::optional<ArServerType> server = std::nullopt,
                      std::shared_ptr<const ArServerArgs> args = nullptr, bool native3dof = false) {
    auto r = h.await(h.services->ziVivaz._getZiVivazCommand(device, json, server, args, native3dof));
    if (!r || !*r) {
      ADD_FAILURE() << (r ? (*r).error().text().toStdString() : "no result");
      return {};
    }
    return **r;
  }
  /// The Zembra configuration text in the renderer's form.
  QString glassesConfig(bool sixDof, bool stat = true) const {
    return QString(R"({"zembra":{"enable_6dof":%1,"use_raw_imu_mode":false,"sdk_path":"%2","enable_stat":%3},)"
                   R"("enable_camera_callback":false})")
        .arg(sixDof ? "true" : "false", sdk(), stat ? "true" : "false");
  }
  QString sdk() const { return h.paths.executable + "/binaries/libglasses.so"; }
  QString assets() const { return h.paths.executable + "/binaries/zivivaz_assets"; }
  int probes() const {
    int n = 0;
    for (const auto& run : h.rendererRuns())
      if (run == QStringList{"--check-gpu"}) ++n;
    return n;
  }
  StorageService& storage() { return h.services->storage; }

  Harness h;
};

TEST_F(RendererCommand, WorkspaceAndServerCommandLines) {
  storage().setGpuBackendPreference(GpuBackendPreference::Dx12);
  // A workspace start with nothing else set.
  EXPECT_EQ(command(dt::Zembra{}, "{\"cli\":1}"),
            (QStringList{"--json", "{\"cli\":1}", "--connect-ui", "--zivivaz-assets", assets(), "--ar-device-type",
                         "\"Zembra\"", "--glasses-config", glassesConfig(true), "--use-vulkan", "false",
                         "--dxcompiler", "fxc", "--gpu-preference", "high"}));

  // Every option switched on.
  ASSERT_TRUE(h.await(storage().setImuFilterType(bridge::imu_filter_type::Madgwick{0.5})));
  storage().setUsePassthroughMode(true);
  storage().setUseHandTracking(true);
  storage().setUseLowPowerGpu(true);
  storage().setDx12CompilerPreference(Dx12CompilerPreference::dxc);
  storage().setUse6dof(false);
  EXPECT_EQ(command(dt::Xreal{}, "{}"),
            (QStringList{"--json", "{}", "--connect-ui", "--zivivaz-assets", assets(), "--ar-device-type", "\"Xreal\"",
                         "--imu-filter", R"({"Madgwick":{"beta":0.5}})", "--glasses-config", glassesConfig(false),
                         "--use-vulkan", "false", "--dxcompiler", "dxc", "--gpu-preference", "low",
                         "--passthrough-mode", "--hand-tracking"}));

  // Native 3DoF: no filter, no device type, 6DoF off even when the setting
  // says on.
  storage().setUse6dof(true);
  storage().setUsePassthroughMode(false);
  storage().setUseHandTracking(false);
  storage().setUseLowPowerGpu(false);
  storage().setDx12CompilerPreference(Dx12CompilerPreference::fxc);
  EXPECT_EQ(command(std::nullopt, "{}", std::nullopt, nullptr, true),
            (QStringList{"--json", "{}", "--connect-ui", "--zivivaz-assets", assets(), "--glasses-config",
                         glassesConfig(false), "--use-vulkan", "false", "--dxcompiler", "fxc", "--gpu-preference",
                         "high"}));

  // Pose servers: the sub-command and its arguments come last, no "--json".
  storage().setUseHandTracking(true);
  h.services->ziVivaz.enableStatReport = false;
  auto udp = std::make_shared<NetworkProtocolConfig>(NetworkProtocolConfig::defaultConfig());
  EXPECT_EQ(command(dt::Remote{"127.0.0.1:4242"}, std::nullopt, ArServerType::udp, udp),
            (QStringList{"--connect-ui", "--zivivaz-assets", assets(), "--ar-device-type",
                         R"({"Remote":"127.0.0.1:4242"})", "--imu-filter", R"({"Madgwick":{"beta":0.5}})",
                         "--glasses-config", glassesConfig(true, false), "--use-vulkan", "false", "--dxcompiler",
                         "fxc", "--gpu-preference", "high", "--hand-tracking", "udp", "--host", "127.0.0.1", "--port",
                         "4242"}));
  auto mouse = std::make_shared<MouseEventHandlerConfig>(MouseEventHandlerConfig::defaultConfig());
  auto last5 = [](const QStringList& l) { return l.mid(l.size() - 5); };
  EXPECT_EQ(last5(command(dt::Virtual{}, std::nullopt, ArServerType::mouse, mouse)),
            (QStringList{"mouse", "--sensitivity", "2000.0", "--invert", "false"}));
  auto ws = std::make_shared<NetworkProtocolConfig>("0.0.0.0", 9000);
  EXPECT_EQ(last5(command(dt::Virtual{}, std::nullopt, ArServerType::websocket, ws)),
            (QStringList{"web-socket", "--host", "0.0.0.0", "--port", "9000"}));
  EXPECT_EQ(probes(), 0);  // DX12 chosen outright
}

TEST_F(RendererCommand, GpuPreferenceAutoFollowsTheStoredProbe) {
  struct Case {
    const char* stored;  // text under "supportedGpuBackends", or null
    const char* useVulkan;
    int probes;
    const char* storedAfter;
  };
  const Case cases[] = {
      {R"({"vulkan":true,"dx12":true})", "false", 0, R"({"vulkan":true,"dx12":true})"},
      {R"({"vulkan":true,"dx12":false})", "true", 0, R"({"vulkan":true,"dx12":false})"},
      {R"({"vulkan":false,"dx12":false})", "false", 0, R"({"vulkan":false,"dx12":false})"},
      // Unreadable values are dropped and the probe (one adapter of each) runs.
      {"not json", "false", 1, R"({"vulkan":true,"dx12":true})"},
      {R"({"vulkan":true})", "false", 1, R"({"vulkan":true,"dx12":true})"},
      {R"({"vulkan":"yes","dx12":false})", "false", 1, R"({"vulkan":true,"dx12":true})"},
      {nullptr, "false", 1, R"({"vulkan":true,"dx12":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(nothing stored)");
    int before = probes();
    storage().store().set("gpuBackendPreference", QString("opengl"));  // unknown names read as auto
    if (c.stored) storage().store().set("supportedGpuBackends", QString(c.stored));
    else storage().store().remove("supportedGpuBackends");
    auto cmd = command(std::nullopt, std::nullopt);
    EXPECT_EQ(cmd.value(cmd.indexOf("--use-vulkan") + 1), c.useVulkan);
    EXPECT_EQ(probes() - before, c.probes);
    EXPECT_EQ(storage().store().getString("supportedGpuBackends").value_or(""), c.storedAfter);
  }
  storage().setGpuBackendPreference(GpuBackendPreference::Vulkan);
  auto cmd = command(std::nullopt, std::nullopt);
  EXPECT_EQ(cmd.value(cmd.indexOf("--use-vulkan") + 1), "true");
}

TEST_F(RendererCommand, ProbeResults) {
  struct Case {
    QByteArray stdoutText, stderrText, exitCode;
    const char* useVulkan;
    const char* storedAfter;  // null: nothing stored
    QString log;              // a line the probe writes
  };
  const Case cases[] = {
      {R"({"dx12_adapters":0,"vulkan_adapters":2})", "", "0", "true", R"({"vulkan":true,"dx12":false})",
       "Checking gpu backend"},
      {R"({"dx12_adapters":0,"vulkan_adapters":0})", "", "0", "false", nullptr, "No gpu backend found"},
      {R"({"dx12_adapters":1})", "", "0", "false", nullptr, "Failed to check gpu backend: the report has no"},
      {"", "", "0", "false", nullptr, "Failed to check gpu backend: stdout is empty"},
      {"not json", "", "0", "false", nullptr, "Failed to check gpu backend: "},
      {R"({"dx12_adapters":1,"vulkan_adapters":1})", "adapter warning", "0", "false", nullptr,
       "Failed to check gpu backend: adapter warning"},
      {R"({"dx12_adapters":1,"vulkan_adapters":1})", "", "2", "false", nullptr, "Failed to check gpu backend"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log.toStdString());
    ScopedEnv out("FAKE_TARVEL_GPU_STDOUT", c.stdoutText), err("FAKE_TARVEL_GPU_STDERR", c.stderrText),
        code("FAKE_TARVEL_GPU_EXIT", c.exitCode);
    storage().store().remove("supportedGpuBackends");
    LogTail log;
    int before = probes();
    auto cmd = command(std::nullopt, std::nullopt);
    EXPECT_EQ(cmd.value(cmd.indexOf("--use-vulkan") + 1), c.useVulkan);
    EXPECT_EQ(probes() - before, 1);
    EXPECT_EQ(storage().store().getString("supportedGpuBackends"),
              c.storedAfter ? std::optional<QString>(c.storedAfter) : std::nullopt);
    EXPECT_TRUE(log.contains(c.log)) << log.lines().join("\n").toStdString();
  }
  // Nothing stored after finding nothing: the next start probes again.
  ScopedEnv out("FAKE_TARVEL_GPU_STDOUT", R"({"dx12_adapters":0,"vulkan_adapters":0})");
  int before = probes();
  command(std::nullopt, std::nullopt);
  command(std::nullopt, std::nullopt);
  EXPECT_EQ(probes() - before, 2);
}

}  // namespace
}  // namespace kx::app
