// The workspace start flows against the native services library and the
// scripted renderer: which desktops they create and enable, and what the
// renderer is started with.

#include <gtest/gtest.h>

#include "app_common/logger.hpp"
#include "app_test_support.hpp"
#include "common_qor/json/json.hpp"

namespace kx::app {
namespace {

using namespace test;

class StartFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.start());
    storage().setGpuBackendPreference(GpuBackendPreference::Dx12);
    // The glasses show on the X server's own 1920x1080 output, so that every
    // desktop there is comes from a test.
    auto outputs = bridge().availableMonitors.get();
    ASSERT_EQ(outputs.size(), 1u);
    glassesDisplay = outputs[0].id;
    glassesName = QString::fromStdString(outputs[0].friendlyName);
    auto device = h.await(bridge().loadVirtualGlasses());
    ASSERT_TRUE(device && *device);
    bridge().selectedDevice.set(**device);
    bridge().setSelectedDisplayForGlasses(**device, outputs[0]);
    ASSERT_EQ(bridge().loadSelectedDisplayForGlasses(**device).value_or(RenderingWindow{}).id, glassesDisplay);
  }
  void TearDown() override { h.shutDown(); }

  StorageService& storage() { return h.services->storage; }
  BridgeService& bridge() { return h.services->bridge; }
  ZiVivazService& z() { return h.services->ziVivaz; }

  /// Adds a display of the library and waits until the monitor list has it.
  std::uint32_t addDesktop(const QString& name, std::uint32_t w, std::uint32_t hgt) {
    auto added = h.await(h.services->virtualDisplays.addVirtualDisplay(
        VirtualDisplayConfig{w, hgt, 110, false, 60, name.toStdString()}, false, false));
    if (!added || !*added || !**added) {
      ADD_FAILURE() << "no display added";
      return 0;
    }
    std::uint32_t id = (***added).id;
    EXPECT_TRUE(h.settle([&] { return has(id); }));
    return id;
  }
  bool has(std::uint32_t id) {
    const auto& l = bridge().availableMonitors.get();
    return std::any_of(l.begin(), l.end(), [&](const auto& m) { return m.id == id; });
  }
  QStringList friendlyNames(std::uint32_t w, std::uint32_t hgt) {
    QStringList out;
    for (const auto& m : bridge().availableMonitors.get())
      if (m.width == w && m.height == hgt) out.push_back(QString::fromStdString(m.friendlyName));
    return out;
  }
  std::vector<std::uint32_t> enabledIds() {
    std::vector<std::uint32_t> out;
    for (const auto& m : bridge().availableMonitors.get())
      if (m.properties.enabled) out.push_back(m.id);
    return out;
  }
  /// Runs a flow to its end.
  void run(Task<void> flow) { ASSERT_TRUE(h.await(std::move(flow))); }
  /// The start record of the last renderer start.
  json::Value lastStartRecord() {
    auto runs = h.waitForRendererRuns(1);
    if (runs.empty() || runs.back().value(0) != "--json") return {};
    auto v = json::from_str<json::Value>(runs.back().value(1).toStdString());
    return v ? *v : json::Value();
  }
  static std::vector<std::uint64_t> monitorIds(const json::Value& record) {
    std::vector<std::uint64_t> out;
    if (const auto* list = record.find("initial_rendering_monitors"); list && list->as_array())
      for (const auto& m : *list->as_array()) out.push_back(m.find("id")->as_u64().value_or(0));
    return out;
  }

  Harness h;
  std::uint32_t glassesDisplay = 0;
  QString glassesName;
};

TEST_F(StartFlows, FixedGridAddsTheMissingDesktopsWithFreeNames) {
  auto a = addDesktop("Virtual Desktop 1", 1920, 1080);
  auto b = addDesktop("Virtual Desktop 3", 1920, 1080);
  addDesktop("Other", 1280, 720);
  LogTail log;
  run(z().startFixedSetupZiVivaz(DisplayFixedSetupType::g2x2, {1920, 1080}, false));

  EXPECT_TRUE(log.contains("Available displays: 2 Required displays: 2"));
  EXPECT_EQ(friendlyNames(1920, 1080),
            (QStringList{glassesName, "Virtual Desktop 1", "Virtual Desktop 3", "Virtual Desktop 2",
                         "Virtual Desktop 4"}));
  ASSERT_EQ(h.ui.indicators.size(), 1u);
  EXPECT_TRUE(h.ui.indicators[0]->isClosed());
  auto enabled = enabledIds();
  ASSERT_EQ(enabled.size(), 4u);
  EXPECT_EQ(std::count(enabled.begin(), enabled.end(), glassesDisplay), 0);
  EXPECT_EQ(enabled[0], a);
  EXPECT_EQ(enabled[1], b);

  auto record = lastStartRecord();
  ASSERT_TRUE(record.is_object()) << h.ui.texts("error").join("; ").toStdString();
  EXPECT_EQ(json::to_string(*record.find("fixed_row_column")), "[2,2]");
  EXPECT_EQ(monitorIds(record), std::vector<std::uint64_t>(enabled.begin(), enabled.end()));
  EXPECT_EQ(record.find("monitor")->find("id")->as_u64(), glassesDisplay);
  EXPECT_EQ(json::to_string(*record.find("ar_device")), "\"Virtual\"");
  EXPECT_EQ(record.find("use_native_3dof")->as_bool(), false);
  EXPECT_TRUE(h.rendererRuns().back().contains("--ar-device-type"));
  EXPECT_TRUE(z().isStarting.get());
  EXPECT_EQ(h.ui.bars.size(), 0u);
}

TEST_F(StartFlows, UltrawideUsesItsOwnSizeAndNative3DofPassesNoDeviceType) {
  run(z().startFixedSetupZiVivaz(DisplayFixedSetupType::ultrawide219, {1920, 1080}, true));
  EXPECT_EQ(friendlyNames(2560, 1080), QStringList{"Virtual Desktop 1"});
  auto record = lastStartRecord();
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(json::to_string(*record.find("fixed_row_column")), "[1,1]");
  EXPECT_EQ(record.find("use_native_3dof")->as_bool(), true);
  EXPECT_FALSE(h.rendererRuns().back().contains("--ar-device-type"));
}

TEST_F(StartFlows, DesktopsThatCannotBeAddedStopTheStart) {
  // The library refuses displays wider than it supports.
  LogTail log;
  run(z().startFixedSetupZiVivaz(DisplayFixedSetupType::single, {20000, 1080}, false));
  EXPECT_EQ(log.count("Adding display: Virtual Desktop 1, attempt: "), 4);
  EXPECT_EQ(h.ui.texts("error"), QStringList{"Failed to add display: no display was added after 4 attempts"});
  ASSERT_EQ(h.ui.indicators.size(), 1u);
  EXPECT_TRUE(h.ui.indicators[0]->isClosed());
  EXPECT_TRUE(h.rendererRuns().empty());
  EXPECT_FALSE(z().isStarting.get());

  // A display the X server's screen cannot grow for: the driver's reason
  // reaches the user.
  run(z().startFixedSetupZiVivaz(DisplayFixedSetupType::single, {16000, 1080}, false));
  auto errors = h.ui.texts("error");
  ASSERT_EQ(errors.size(), 2u);
  // Said once: "Failed to add display: " and the reason.
  EXPECT_TRUE(errors[1].startsWith("Failed to add display: The X server's screen cannot grow to 17920x1080"))
      << errors[1].toStdString();
  EXPECT_TRUE(h.rendererRuns().empty());
}

TEST_F(StartFlows, SavedSetupReusesDesktopsOfTheSameSizeInOrder) {
  auto wide = addDesktop("Wide", 2560, 1440);
  auto small = addDesktop("Small", 1280, 720);
  RenderingWindow w1, w2, w3;
  w1.width = 1280, w1.height = 720;
  w2.width = 2560, w2.height = 1440;
  w3.width = 1280, w3.height = 720;  // a second one of that size: a new desktop
  LogTail log;
  run(z().startWithDisplayCount({"Work", {w1, w2, w3}}));

  EXPECT_TRUE(log.contains("Adding display for 1280x720"));
  EXPECT_EQ(log.count("Adding display for "), 1);
  auto record = lastStartRecord();
  ASSERT_TRUE(record.is_object());
  auto ids = monitorIds(record);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], small);
  EXPECT_EQ(ids[1], wide);
  EXPECT_NE(ids[2], small);
  EXPECT_EQ(json::to_string(*record.find("ar_space_display_setup")), "\"Work\"");
  EXPECT_TRUE(record.find("fixed_row_column")->is_null());
  EXPECT_EQ(enabledIds(), (std::vector<std::uint32_t>{wide, small, static_cast<std::uint32_t>(ids[2])}));
}

TEST_F(StartFlows, FreeSetupEnablesEveryDesktopWhenNoneIs) {
  auto a = addDesktop("A", 1920, 1080);
  auto b = addDesktop("B", 1280, 720);
  LogTail log;
  run(z().startFreeSetupZiVivaz(AppFeatures::ziVivazAdvanced));
  EXPECT_TRUE(log.contains("Enabling all monitors"));
  EXPECT_EQ(enabledIds(), (std::vector<std::uint32_t>{a, b}));
  EXPECT_TRUE(has(glassesDisplay));
  EXPECT_EQ(bridge().selectedMonitor.get().value_or(RenderingWindow{}).id, glassesDisplay);
  EXPECT_EQ(monitorIds(lastStartRecord()), (std::vector<std::uint64_t>{a, b}));
}

TEST_F(StartFlows, MissingDesktopOrDeviceStopsTheStart) {
  run(z().startFreeSetupZiVivaz(AppFeatures::ziVivazAdvanced));  // only the glasses display exists
  addDesktop("A", 1920, 1080);
  bridge().selectedDevice.set(std::nullopt);
  run(z().startFreeSetupZiVivaz(AppFeatures::ziVivazAdvanced));
  EXPECT_EQ(h.ui.texts("error"), (QStringList{"Please add a desktop first", "Please connect an AR device"}));
  EXPECT_TRUE(h.rendererRuns().empty());
}

TEST_F(StartFlows, RefusedCameraPermissionTurnsTheCameraFeaturesOff) {
  addDesktop("A", 1920, 1080);
  storage().setUsePassthroughMode(true);
  storage().setUseHandTracking(true);
  h.camera.current = PermissionStatus::denied;
  h.camera.afterRequest = PermissionStatus::permanentlyDenied;
  run(z().startFreeSetupZiVivaz(AppFeatures::ziVivazAdvanced));
  EXPECT_EQ(h.ui.texts("error"),
            (QStringList{"Camera permission is required for passthrough mode. Enable KelmoXR under System Settings → "
                         "Privacy & Security → Camera.",
                         "Camera permission is required for passthrough / hand tracking. Please grant it in System "
                         "Settings → Privacy & Security → Camera."}));
  EXPECT_FALSE(storage().usePassthroughMode());
  EXPECT_FALSE(storage().useHandTracking());
  auto runs = h.waitForRendererRuns(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].contains("--passthrough-mode"));
  EXPECT_FALSE(runs[0].contains("--hand-tracking"));
}

TEST_F(StartFlows, ImmersiveAssetsWithoutTheirFileAreDropped) {
  addDesktop("A", 1920, 1080);
  QString kept = h.dir.path() + "/scene.glb";
  QFile(kept).open(QIODevice::WriteOnly);
  ASSERT_TRUE(storage().setImmersiveAssets({{"kept", kept.toStdString()}, {"gone", "/nonexistent/scene.glb"}}));
  run(z().startFreeSetupZiVivaz(AppFeatures::ziVivazAdvanced));
  auto stored = storage().immersiveAssets();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "kept");
  EXPECT_EQ(json::to_string(*lastStartRecord().find("immersive_assets")),
            R"([{"name":"kept","path":")" + kept.toStdString() + R"("}])");
}

TEST_F(StartFlows, ARendererThatConnectsClearsStarting) {
  addDesktop("A", 1920, 1080);
  ScopedEnv connect("FAKE_TARVEL_CONNECT", "1");
  run(z().startFreeSetupZiVivaz(AppFeatures::ziVivazAdvanced));
  ASSERT_TRUE(waitFor([&] { return z().isConnected.get(); }));
  EXPECT_FALSE(z().isStarting.get());
  // Unplugging the glasses while the workspace runs stops the renderer.
  LogTail log;
  bridge()._glassesUsbListener({});
  EXPECT_TRUE(log.contains("Selected device is not in the list, resetting"));
  EXPECT_TRUE(log.contains("Stopping ZiVivaz: SelectedMonitor: true, SelectedDevice: false"));
  ASSERT_TRUE(h.settle([&] { return z().liveRendererCount() == 0; }));
  EXPECT_FALSE(z().isConnected.get());
}

}  // namespace
}  // namespace kx::app
