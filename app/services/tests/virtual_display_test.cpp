// Virtual displays: names, the renderer's add / copy / remove requests, the
// wait for a new display, removing one and removing all.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app_common/logger.hpp"
#include "app_test_support.hpp"

namespace kx::app {
namespace {

using namespace test;
namespace cm = bridge::client_message;

class VirtualDisplays : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.start());
    h.services->storage.setGpuBackendPreference(GpuBackendPreference::Dx12);
  }
  void TearDown() override { h.shutDown(); }
  VirtualDisplayService& vd() { return h.services->virtualDisplays; }
  BridgeService& bridge() { return h.services->bridge; }

  std::optional<RenderingWindow> monitorNamed(const QString& name) {
    for (const auto& m : bridge().availableMonitors.get())
      if (QString::fromStdString(m.friendlyName) == name) return m;
    return std::nullopt;
  }
  bool waitForMonitor(const QString& name) { return h.settle([&] { return monitorNamed(name).has_value(); }); }
  RenderingWindow add(const QString& name, std::uint32_t w = 1920, std::uint32_t hg = 1080) {
    auto added = h.await(vd().addVirtualDisplay(VirtualDisplayConfig{w, hg, 110, false, 60, name.toStdString()}, false));
    if (!added || !*added || !**added) {
      ADD_FAILURE() << "no display added: " << (added && !*added ? added->error().text().toStdString() : "");
      return {};
    }
    EXPECT_TRUE(waitForMonitor(name));
    return ***added;
  }
  /// A scripted renderer connected to the socket, recording what it receives.
  QString connectRenderer() {
    QString received = h.dir.path() + "/received.jsonl";
    ScopedEnv connect("FAKE_TARVEL_CONNECT", "1"), file("FAKE_TARVEL_RECEIVED_FILE", received.toUtf8());
    auto args = std::make_shared<NetworkProtocolConfig>(NetworkProtocolConfig::defaultConfig());
    ArDevice device{"virtual", "Virtual Device", "Virtual", 0, 0, bridge::ar_device_type::Virtual{}};
    bridge().selectedDevice.set(device);  // without a device a connected renderer is stopped
    LogTail log;
    h.await(h.services->ziVivaz.startArServer(AppFeatures::mouseControl, device, ArServerType::udp, args));
    EXPECT_TRUE(waitFor([&] { return h.services->ziVivaz.isConnected.get(); }, std::chrono::seconds(5)))
        << log.lines().join("\n").toStdString();
    return received;
  }
  static QStringList received(const QString& file) { return fileLines(file); }

  Harness h;
};

TEST_F(VirtualDisplays, NewNamesTakeTheSmallestFreeNumber) {
  add("Virtual Desktop 1");
  add("Virtual Desktop 3");
  EXPECT_EQ(vd().generateUniqueNameForVirtualDisplay("Virtual Desktop"), "Virtual Desktop 2");
  EXPECT_EQ(vd().generateUniqueNameForVirtualDisplay("Work"), "Work 1");
  auto config = vd().buildVirtualDisplayConfig(800, 600);
  EXPECT_EQ(config, (VirtualDisplayConfig{800, 600, 110, false, 60, "Virtual Desktop 2"}));
}

TEST_F(VirtualDisplays, RendererRequestsToAddAndCopyDisplays) {
  // Sizes arrive as 32-bit floats and are cut to whole pixels.
  vd();
  h.services->ziVivaz._handleClientMessage(cm::AddDisplay{1920.7f, 1080.2f});
  ASSERT_TRUE(waitForMonitor("Virtual Desktop 1"));
  auto added = *monitorNamed("Virtual Desktop 1");
  EXPECT_EQ(added.width, 1920u);
  EXPECT_EQ(added.height, 1080u);
  EXPECT_EQ(std::get<bridge::rendering_window_type::Display>(added.windowType).refreshRate, 60.0f);

  // A copy is named after the copied window and keeps its whole refresh rate.
  RenderingWindow work;
  work.friendlyName = "Work";
  work.width = 1280;
  work.height = 720;
  work.windowType = bridge::rendering_window_type::Display{0, 59.94f, false};
  h.services->ziVivaz._handleClientMessage(cm::CopyDisplay{work});
  ASSERT_TRUE(waitForMonitor("Work 1"));
  EXPECT_EQ(std::get<bridge::rendering_window_type::Display>(monitorNamed("Work 1")->windowType).refreshRate, 59.0f);
  h.services->ziVivaz._handleClientMessage(cm::CopyDisplay{work});
  ASSERT_TRUE(waitForMonitor("Work 2"));

  // Sizes that are no display size are held to their bounds and tried; the
  // display service refuses them and no monitor appears.
  LogTail log;
  auto count = bridge().availableMonitors.get().size();
  const float bad[][2] = {{std::nanf(""), 1080}, {std::numeric_limits<float>::infinity(), 1080}, {-3, 1080},
                          {1920, 0.5f}, {1e12f, 1080}};
  for (const auto& b : bad) h.services->ziVivaz._handleClientMessage(cm::AddDisplay{b[0], b[1]});
  EXPECT_TRUE(h.settle([&] { return log.count("Adding Virtual Display...") == 5; }));
  h.clock.advance(std::chrono::seconds(2));
  h.settle([] { return ExternalWaits::count() == 0; });
  EXPECT_EQ(bridge().availableMonitors.get().size(), count);
}

TEST_F(VirtualDisplays, TheRendererIsToldAboutNewAndRemovedDisplays) {
  QString file = connectRenderer();
  auto added = h.await(vd().addVirtualDisplay(VirtualDisplayConfig{1024, 768, 110, false, 60, "Side"}));
  ASSERT_TRUE(added && *added && **added);
  auto window = ***added;
  // Xvfb has no output for it: the renderer is told to show it, and that
  // the pointer cannot enter it.
  ASSERT_TRUE(waitFor([&] { return received(file).size() >= 2; }));
  auto lines = received(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].startsWith(R"({"Activate":{"id":)" + QString::number(window.id))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith(R"({"ShowPopup":"The new display can be captured and shown, but the pointer cannot enter it)"))
      << lines[1].toStdString();
  EXPECT_EQ(h.ui.texts("warning").size(), 1) << h.ui.texts("warning").join("\n").toStdString();

  ASSERT_TRUE(waitForMonitor("Side"));
  LogTail log;
  auto started = h.clock.elapsed();
  ASSERT_TRUE(h.await(vd().removeVirtualDisplayByMonitor(*monitorNamed("Side"))));
  EXPECT_GE(h.clock.elapsed() - started, std::chrono::seconds(1));
  EXPECT_TRUE(log.contains("Monitor " + QString::number(window.id) + " Removed"));
  ASSERT_EQ(h.ui.indicators.size(), 1u);
  EXPECT_TRUE(h.ui.indicators[0]->isClosed());
  ASSERT_TRUE(waitFor([&] { return received(file).size() >= 3; }));
  EXPECT_TRUE(received(file)[2].startsWith(R"({"Deactivate":{"id":)" + QString::number(window.id)));
  ASSERT_TRUE(h.settle([&] { return !monitorNamed("Side"); }));
}

TEST_F(VirtualDisplays, RemoveAllDeactivatesTheDisplaysThatAreGone) {
  auto desktop = bridge().availableMonitors.get();  // the X server's own output
  QString file = connectRenderer();
  auto a = add("A");
  auto b = add("B");
  auto before = h.clock.elapsed();
  ASSERT_TRUE(h.await(vd().removeAll()));
  EXPECT_GE(h.clock.elapsed() - before, std::chrono::seconds(2));
  EXPECT_EQ(bridge().availableMonitors.get(), desktop);
  ASSERT_TRUE(waitFor([&] { return received(file).size() >= 2; }));
  auto lines = received(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].startsWith(R"({"Deactivate":{"id":)" + QString::number(a.id)));
  EXPECT_TRUE(lines[1].startsWith(R"({"Deactivate":{"id":)" + QString::number(b.id)));
  auto ids = h.await(vd().getVirtualDisplayIds());
  ASSERT_TRUE(ids && *ids);
  EXPECT_TRUE((*ids)->empty());
}

TEST_F(VirtualDisplays, ADisplayThatIsNeverListedIsGivenUpAfterFiveChecks) {
  LogTail log;
  auto before = h.clock.elapsed();
  auto found = h.await(vd()._waitForVirtualDisplay(0x12345678));
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  EXPECT_EQ(log.count("Checking if display available"), 5);
  EXPECT_EQ(h.clock.elapsed() - before, std::chrono::seconds(5));
}

}  // namespace
}  // namespace kx::app

namespace kx::app {
namespace {

TEST_F(VirtualDisplays, ClosingTheWindowRemovesTheVirtualDisplays) {
  // Without displays the indicator still opens and closes, and nothing waits.
  auto before = h.clock.elapsed();
  ASSERT_TRUE(h.await(h.services->cleanUpOnClose()));
  EXPECT_LT(h.clock.elapsed() - before, std::chrono::seconds(2));
  ASSERT_EQ(h.ui.indicators.size(), 1u);
  EXPECT_TRUE(h.ui.indicators[0]->isClosed());

  add("A");
  add("B");
  ASSERT_TRUE(h.await(h.services->cleanUpOnClose()));
  auto ids = h.await(vd().getVirtualDisplayIds());
  ASSERT_TRUE(ids && *ids);
  EXPECT_TRUE((*ids)->empty());
  ASSERT_EQ(h.ui.indicators.size(), 2u);
  EXPECT_TRUE(h.ui.indicators[1]->isClosed());
}

}  // namespace
}  // namespace kx::app
