// End to end: the workspace screen's fixed setup launches the real renderer
// from the program folder. The glasses show on the X server's own 1920x1080
// output; the 1x2 grid of 1920x1080 desktops is made of two new virtual
// displays (RandR monitors right of the output). The renderer is started
// with the start record of that grid, shows both desktops on screens, and
// receives the recenter command pressed on the workspace's control panel.

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include "common_qor/json/json.hpp"
#include "screen_testing.hpp"
#include "workspace/ar_view.hpp"
#include "workspace_controls/zivivaz_buttons.hpp"

namespace kx::app {
namespace {

using namespace test;

/// The arguments a running process was started with.
QStringList commandLine(qint64 pid) {
  QFile f(QString("/proc/%1/cmdline").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList out;
  for (const QByteArray& part : f.readAll().split('\0')) out << QString::fromUtf8(part);
  if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
  return out;
}

std::vector<std::uint64_t> ids(const json::Value* list) {
  std::vector<std::uint64_t> out;
  if (list && list->as_array())
    for (const auto& m : *list->as_array()) out.push_back(m.find("id")->as_u64().value_or(0));
  return out;
}

TEST(WorkspaceWithRenderer, TheFixedGridLaunchesTheRendererWithItsDesktopsAndRecenterReachesIt) {
  ScreenHarness s;
  s.h.paths.executable = KX_APP_PROGRAM_DIR;
  ASSERT_TRUE(QFile::exists(QString(KX_APP_PROGRAM_DIR) + "/binaries/tarvel"));
  ASSERT_TRUE(s.start());
  auto& services = *s.h.services;
  auto& bridge = services.bridge;
  auto& z = services.ziVivaz;

  // Virtual glasses whose picture goes to the X server's output.
  auto device = s.h.await(bridge.loadVirtualGlasses());
  ASSERT_TRUE(device && *device);
  bridge.selectedDevice.set(**device);
  ASSERT_TRUE(s.settle([&] { return bridge.availableMonitors.get().size() == 1; }));
  const RenderingWindow output = bridge.availableMonitors.get().front();
  bridge.setSelectedDisplayForGlasses(**device, output);
  services.storage.setSelectedLayout(DisplayFixedSetupType::g1x2);
  services.storage.setLastSelectedResolutionKey("1920x1080-FHD-16:9");

  // The control panel under the setup, as the application shows it.
  WorkspaceOptions options;
  options.workspaceControls = [&s](QWidget* parent) -> QWidget* {
    ZiVivazButtons::Params params;
    params.removeAllButton = [&s](std::function<void()> removeAll, QWidget* parent) -> QWidget* {
      return new RemoveAllButton(*s.context, std::move(removeAll), parent);
    };
    return new ZiVivazButtons(*s.context, std::move(params), parent);
  };
  auto* view = s.show(new ArView(*s.context, **device, false, std::move(options)));
  ASSERT_NE(view->glassesConnected(), nullptr);
  auto* setup = view->glassesConnected()->basicSetup();
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(setup->selectedLayout(), DisplayFixedSetupType::g1x2);

  LogTail log;
  setup->launchButton()->button()->click();
  ASSERT_TRUE(waitFor([] { return openDialog("Calibrate") != nullptr; }));
  ASSERT_TRUE(clickButton(openDialog("Calibrate"), "Ok"));
  ASSERT_TRUE(s.settle([&] { return z.currentRendererPid().has_value(); }))
      << s.h.ui.texts("error").join("; ").toStdString();

  // The start record names the glasses display, the grid and the two new
  // desktops.
  const QStringList args = commandLine(*z.currentRendererPid());
  ASSERT_GE(args.size(), 3) << args.join(" ").toStdString();
  ASSERT_EQ(args[1], "--json");
  auto record = json::from_str<json::Value>(args[2].toStdString());
  ASSERT_TRUE(record && record->is_object()) << args[2].toStdString();
  EXPECT_EQ(json::to_string(*record->find("fixed_row_column")), "[1,2]");
  EXPECT_EQ(record->find("monitor")->find("id")->as_u64(), output.id);
  EXPECT_EQ(json::to_string(*record->find("ar_device")), "\"Virtual\"");
  EXPECT_EQ(record->find("use_native_3dof")->as_bool(), false);
  const auto desktops = ids(record->find("initial_rendering_monitors"));
  ASSERT_EQ(desktops.size(), 2u) << args[2].toStdString();
  for (const auto& m : *record->find("initial_rendering_monitors")->as_array())
    EXPECT_EQ(m.find("properties")->find("enabled")->as_bool(), true) << args[2].toStdString();
  for (auto id : desktops) {
    SCOPED_TRACE(id);
    EXPECT_NE(id, output.id);
    const auto& monitors = bridge.availableMonitors.get();
    auto it = std::find_if(monitors.begin(), monitors.end(), [&](const auto& m) { return m.id == id; });
    ASSERT_NE(it, monitors.end());
    EXPECT_EQ(it->width, 1920u);
    EXPECT_EQ(it->height, 1080u);
  }

  // The renderer connects and puts both desktops on screens.
  ASSERT_TRUE(waitFor([&] { return z.isConnected.get(); }, std::chrono::seconds(120)))
      << log.lines().join("\n").toStdString();
  EXPECT_EQ(setup->launchButton()->button()->text(), "Disconnect");
  EXPECT_TRUE(waitFor([&] { return log.contains("Arranging 2 monitors in grid"); }, std::chrono::seconds(60)))
      << log.lines().join("\n").toStdString();
  for (auto id : desktops)
    EXPECT_TRUE(log.contains("Creating new monitor " + QString::number(id) + " at grid position"));
  // Each screen captures its desktop.
  EXPECT_TRUE(waitFor([&] { return log.count("GPU capture stream active") == 2; }, std::chrono::seconds(60)))
      << log.lines().join("\n").toStdString();

  // Recenter, pressed on the panel's live controls.
  QPushButton* recenter = nullptr;
  ASSERT_TRUE(waitFor([&] {
    for (auto* b : view->findChildren<ZiVivazButton*>())
      if (b->text() == "Recenter" && b->isVisible()) recenter = b;
    return recenter != nullptr;
  }));
  QTest::mouseClick(recenter, Qt::LeftButton);
  EXPECT_TRUE(waitFor([&] { return log.contains("Got message: HotKeyAction(Recenter)"); }, std::chrono::seconds(60)))
      << log.lines().join("\n").toStdString();
  EXPECT_FALSE(log.contains("SendServerMessageError"));

  // Leaving the screen stops the renderer.
  s.navigator->go(new QWidget(), false);
  ASSERT_TRUE(s.settle([&] { return z.liveRendererCount() == 0; }));
  EXPECT_FALSE(z.isConnected.get());
}

}  // namespace
}  // namespace kx::app
