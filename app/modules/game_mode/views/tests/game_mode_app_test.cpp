// Game mode inside the control application: its screens over the
// application's own services, with the scripted renderer.

#include <gtest/gtest.h>

#include <QPointer>
#include <QTemporaryDir>

#include "game_mode/steamvr_driver_info.hpp"
#include "game_mode/vrto3d_config.hpp"
#include "game_mode_views/app_binding.hpp"
#include "screen_testing.hpp"

namespace kx::game_mode::views {
namespace {

using namespace kx::app::test;

class GameModeInTheApp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.start());
    // Game mode is opened for the glasses the dashboard has chosen.
    s.h.services->bridge.selectedDevice.set(glasses);
    vrto3d = std::make_unique<Vrto3dJsonManager>(steam);
    // No release service is reached in these tests.
    binding = std::make_unique<GameModeAppBinding>(*s.context, *vrto3d, steam,
                                                   Vrto3dReleaseSourceConfig{"http://127.0.0.1:9", "owner"});
  }
  void TearDown() override {
    // The screens go before the binding.
    QPointer<QWidget> shown = s.currentPage();
    s.show(new QWidget());
    EXPECT_TRUE(s.settle([&] { return shown.isNull(); }));
    binding.reset();
  }

  ScreenHarness s;
  QTemporaryDir home;
  SteamFolders steam{home.filePath("home"), home.filePath("documents")};
  std::unique_ptr<Vrto3dJsonManager> vrto3d;
  std::unique_ptr<GameModeAppBinding> binding;
  const kx::bridge::ArDevice glasses{"remote", "Remote", "Remote", 0, 0, kx::bridge::ar_device_type::Remote{"0.0.0.0:4242"}};
};

TEST_F(GameModeInTheApp, TheRenderersBindErrorIsShownAndLogged) {
  // The renderer's remote source finds UDP 4242 taken and says so.
  const std::string bindError = "Failed to bind the remote source to 0.0.0.0:4242: Address already in use (os error 98)";
  ScopedEnv connect("FAKE_TARVEL_CONNECT", "1");
  ScopedEnv send("FAKE_TARVEL_SEND", QByteArray::fromStdString(R"({"GlassesFusionEvent":{"Error":")" + bindError +
                                                               "\"}}\n"));
  LogTail log;
  ConnectionRequest request{AppFeatures::opentrack, "network_check", "OpenTrack",
                            NetworkProtocolConfig::defaultConfig(), ArServerType::udp};
  auto* view = s.show(new GameModeConnectionView(binding->services(), glasses, request));
  const QString shown = "Error: " + QString::fromStdString(bindError) + " \nTry restarting the app";
  ASSERT_TRUE(s.settle([&] { return s.h.ui.texts("error").contains(shown); })) << s.h.ui.texts("error").join(" | ").toStdString();
  for (const QString& text : s.h.ui.texts("error")) EXPECT_FALSE(text.contains("Glasses not found")) << text.toStdString();
  EXPECT_TRUE(log.contains(QString::fromStdString(bindError))) << log.lines().join("\n").toStdString();
  // The view waits for glasses; its renderer still runs.
  EXPECT_TRUE(s.settle([&] { return s.h.services->ziVivaz.isConnected.get(); }));
  EXPECT_FALSE(view->state().glassesName());
  EXPECT_FALSE(view->state().connected());
}

}  // namespace
}  // namespace kx::game_mode::views
