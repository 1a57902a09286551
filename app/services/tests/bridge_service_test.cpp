// BridgeService: monitors, the glasses display per glasses model, devices,
// picked targets and the rendering windows of a workspace.

#include <gtest/gtest.h>

#include "app_common/logger.hpp"
#include "app_test_support.hpp"

namespace kx::app {
namespace {

using namespace test;
namespace wt = bridge::rendering_window_type;

RenderingWindow monitor(std::uint32_t id, std::uint32_t w, std::uint32_t hg, bool enabled = false,
                        bridge::Resolution res = bridge::Resolution::r1080P) {
  RenderingWindow m;
  m.id = id;
  m.name = "M" + std::to_string(id);
  m.width = w;
  m.height = hg;
  m.windowType = wt::Display{0, 60, false};
  m.properties = {enabled, res, bridge::Fps::f60};
  return m;
}

TEST(MergeMonitors, KnownMonitorsKeepTheirPropertiesAndTheReportDecidesTheRest) {
  std::vector<RenderingWindow> known{monitor(1, 1920, 1080, true, bridge::Resolution::r2160P), monitor(2, 800, 600, true)};
  std::vector<RenderingWindow> reported{monitor(3, 1280, 720), monitor(1, 2560, 1440)};
  auto merged = mergeMonitors(known, reported);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0], monitor(3, 1280, 720));  // new: as reported
  EXPECT_EQ(merged[1].width, 2560u);            // known: the new size ...
  EXPECT_EQ(merged[1].properties, known[0].properties);  // ... and the old properties
}

TEST(PickedTargets, AnswerWithoutSizeOrPosition) {
  auto w = renderingWindowFromTarget(bridge::Target{7, "Editor", std::nullopt, std::nullopt, true});
  EXPECT_EQ(w.id, 7u);
  EXPECT_EQ(w.name, "Editor");
  EXPECT_EQ(w.friendlyName, "Editor");
  EXPECT_EQ(std::tie(w.x, w.y, w.width, w.height), std::make_tuple(0, 0, 3840u, 2160u));
  EXPECT_EQ(w.windowType, bridge::RenderingWindowType(wt::PickedTarget{true}));
  EXPECT_EQ(w.properties, (bridge::RenderingWindowProperties{true, bridge::Resolution::r1080P, bridge::Fps::f60}));
  auto sized = renderingWindowFromTarget(bridge::Target{8, "Screen", std::pair{1024u, 768u}, std::pair{10u, 20u}, false});
  EXPECT_EQ(std::tie(sized.x, sized.y, sized.width, sized.height), std::make_tuple(10, 20, 1024u, 768u));
}

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(h.start()); }
  void TearDown() override { h.shutDown(); }
  BridgeService& b() { return h.services->bridge; }

  RenderingWindow add(const QString& name, std::uint32_t w = 1920, std::uint32_t hg = 1080) {
    auto added = h.await(h.services->virtualDisplays.addVirtualDisplay(
        VirtualDisplayConfig{w, hg, 110, false, 60, name.toStdString()}, false));
    if (!added || !*added || !**added) {
      ADD_FAILURE() << "no display added";
      return {};
    }
    auto window = ***added;
    EXPECT_TRUE(h.settle([&] { return b().getRenderingWindowIndex(window) >= 0; }));
    return window;
  }

  Harness h;
};

TEST_F(Bridge, GlassesDisplayByStoredIdOrByKnownName) {
  ArDevice glasses{"g", "Air", "XREAL", 0x3318, 0x0424, bridge::ar_device_type::Xreal{}};
  auto other = add("Office");
  LogTail log;
  EXPECT_FALSE(b().loadSelectedDisplayForGlasses(glasses));
  EXPECT_FALSE(b().selectedMonitor.get());

  // A known monitor name in another letter case.
  auto air = add("my xreal air 2");
  auto found = b().loadSelectedDisplayForGlasses(glasses);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, air.id);
  EXPECT_TRUE(log.contains("Auto identified monitor: my xreal air 2"));

  // A stored choice wins; clearing it removes the key.
  b().setSelectedDisplayForGlasses(glasses, other);
  EXPECT_EQ(h.services->storage.getSelectedDisplayId(0x0424), other.id);
  EXPECT_EQ(b().loadSelectedDisplayForGlasses(glasses)->id, other.id);
  b().setSelectedDisplayForGlasses(glasses, std::nullopt);
  EXPECT_FALSE(h.services->storage.store().contains("glasses_1060"));
  EXPECT_FALSE(b().selectedMonitor.get());

  // The glasses display is never one of the workspace's desktops.
  b().setSelectedDisplayForGlasses(glasses, air);
  for (const auto& w : b().ziVivazRenderingWindows.get()) EXPECT_NE(w.id, air.id);
  EXPECT_EQ(b().ziVivazRenderingWindows.get().size(), b().availableMonitors.get().size() - 1);

  // Its position in the system's list counts from 1.
  add("Third");
  b().setSelectedDisplayForGlasses(glasses, b().availableMonitors.get()[2]);
  auto index = h.await(b().getDisplayIndexForGlasses(glasses));
  ASSERT_TRUE(index && *index && **index);
  EXPECT_EQ((**index)->second, 3);
}

TEST_F(Bridge, MonitorListFollowsDisplayChanges) {
  auto desktop = b().availableMonitors.get();  // the X server's own output
  ASSERT_EQ(desktop.size(), 1u);
  auto a = add("A");
  auto c = add("C");
  b().setSelectedDisplayForGlasses(ArDevice{}, c);
  // A refresh keeps what the user set on a monitor.
  auto changed = b().availableMonitors.get()[0];
  changed.properties = {true, bridge::Resolution::r2160P, bridge::Fps::f120};
  b().updateRenderingWindow(changed);
  LogTail log;
  ASSERT_TRUE(h.await(b().refreshAvailableMonitors()));
  EXPECT_EQ(b().availableMonitors.get()[0].properties, changed.properties);

  // A display that goes away leaves the list; the glasses display with it.
  ASSERT_TRUE(h.await(h.services->virtualDisplays._removeVirtualDisplay(c.id)));
  ASSERT_TRUE(h.settle([&] { return !b().selectedMonitor.get(); }));
  EXPECT_TRUE(log.contains("Screen Event: display-removed"));
  EXPECT_TRUE(log.contains("Selected monitor is not in the list, resetting"));
  ASSERT_EQ(b().availableMonitors.get().size(), 2u);
  EXPECT_EQ(b().availableMonitors.get()[0].id, desktop[0].id);
  EXPECT_EQ(b().availableMonitors.get()[1].id, a.id);
}

TEST_F(Bridge, UpdatingRenderingWindows) {
  auto display = add("D");
  RenderingWindow target = renderingWindowFromTarget(bridge::Target{42, "Editor", std::nullopt, std::nullopt, true});
  b().pickedTargets.set({target});
  auto monitors = b().availableMonitors.get();
  target.properties.captureFps = bridge::Fps::f30;
  b().updateRenderingWindow(target);
  EXPECT_EQ(b().pickedTargets.get(), std::vector<RenderingWindow>{target});
  EXPECT_EQ(b().availableMonitors.get(), monitors);
  // Picked targets are not shown in this product's workspace.
  EXPECT_EQ(b().ziVivazRenderingWindows.get().size(), monitors.size());

  LogTail log;
  RenderingWindow unknown = target;
  unknown.id = 43;
  b().updateRenderingWindow(unknown);
  EXPECT_TRUE(log.contains("Rendering window not found"));
  EXPECT_EQ(b().getRenderingWindowIndex(unknown), -1);
  EXPECT_EQ(b().getRenderingWindowIndex(display), 1);  // after the X server's own output
}

TEST_F(Bridge, DevicesAndDisconnecting) {
  auto first = h.await(b().loadVirtualGlasses());
  auto second = h.await(b().loadVirtualGlasses());
  ASSERT_TRUE(first && *first && second && *second);
  auto remote = h.await(b().loadRemoteDevice("127.0.0.1:4242"));
  ASSERT_TRUE(remote && *remote);
  EXPECT_EQ((*remote)->name, "Remote Device");
  ASSERT_EQ(b().arDevices.get().size(), 2u);

  b().selectedDevice.set(**first);
  b().selectedMonitor.set(add("G"));
  b().disconnectDevice(**first);
  EXPECT_EQ(h.navigation.homes, std::vector<bool>{false});
  EXPECT_TRUE(b().selectedDevice.get());  // cleared after the next frame
  ASSERT_TRUE(waitFor([&] { return !b().selectedDevice.get() && !b().selectedMonitor.get(); }));
}

}  // namespace
}  // namespace kx::app
