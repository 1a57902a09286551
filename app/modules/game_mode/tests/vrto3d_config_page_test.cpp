// The VRto3D configuration page's state: load into the fields, save back
// with the merge rules, the embedded host-and-port form, display selection,
// user-setting cards, reset, the input filters and the key lists.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "game_mode/key_mappings.hpp"
#include "game_mode/vrto3d_config_page_state.hpp"
#include "app_test_support.hpp"
#include "game_mode_fakes.hpp"

namespace kx::game_mode {
namespace {

using namespace testing;

struct Page {
  struct AppFirst {
    AppFirst() { app(); }
  } appFirst;
  /// The application's services on the native library.
  kx::app::test::Harness h;
  QTemporaryDir dir;
  FixedDriverInfo info{dir.filePath("vrto3d")};
  Vrto3dJsonManager json{info};
  FakeUi ui;
  FakeNavigator navigator;
  RecordingFiles files;
  std::vector<NetworkProtocolConfig> saved;
  kx::bridge::ArDevice device{"id", "XREAL Air 2", "XREAL", 0x3318, 0x0428, {}};
  std::unique_ptr<VrTo3dConfigPageState> state;

  explicit Page(const QByteArray& file = {}) {
    EXPECT_TRUE(h.start());
    EXPECT_TRUE(drain());
    // An empty list, which only the page's own refresh fills again.
    bridge().availableMonitors.set({});
    EXPECT_TRUE(json.init());
    if (!file.isEmpty()) {
      QFile f(json.filePath());
      f.open(QIODevice::WriteOnly);
      f.write(file);
    }
    state = std::make_unique<VrTo3dConfigPageState>(
        ConfigPageServices{json, ui, navigator, bridge(), h.services->storage, files.service},
        device, NetworkProtocolConfig{"127.0.0.1", 4242},
        [this](const NetworkProtocolConfig& c) { saved.push_back(c); });
    state->open();
    EXPECT_TRUE(drain());
  }
  kx::app::BridgeService& bridge() { return h.services->bridge; }
  /// Runs the event loop until every call to the native library made so
  /// far has been answered.
  bool drain() { return h.settle([] { return kx::app::ExternalWaits::count() == 0; }); }
  kx::json::Value file() const {
    QFile f(json.filePath());
    f.open(QIODevice::ReadOnly);
    return kx::json::from_str<kx::json::Value>(f.readAll().toStdString()).value();
  }
};

TEST(Vrto3dConfigPage, NoFileFillsTheDefaults) {
  Page p;
  EXPECT_FALSE(p.state->loading);
  EXPECT_FALSE(p.bridge().availableMonitors.get().empty());
  EXPECT_EQ(p.state->renderWidth, "1920");
  EXPECT_EQ(p.state->fov, "90.0");
  EXPECT_EQ(p.state->aspectRatio, "1.77778");
  EXPECT_EQ(p.state->displayLatency, "0.011");
  EXPECT_EQ(p.state->ctrlSensitivity, "1.0");
  EXPECT_TRUE(p.state->autoFocus);
  EXPECT_FALSE(p.state->dashEnable);
  EXPECT_FALSE(p.state->autoLaunch);
  EXPECT_EQ(p.state->poseResetKey, QString("VK_NUMPAD7"));
  EXPECT_TRUE(p.state->userSettings.empty());  // the three defaults are not offered
  EXPECT_EQ(p.state->displayCardSubtitle(), config_page_text::kNoDisplay);
}

TEST(Vrto3dConfigPage, SaveKeepsTheFilesValuesForEmptyFieldsAndChoicesOfNone) {
  Page p(R"({"render_width": 2560, "pose_reset_key": "VK_F5", "framepack_offset": 2, "ctrl_toggle_key": "VK_A",
             "launch_script": "start kelmoxr://steamvr", "open_track_port": 5000})");
  EXPECT_TRUE(p.state->autoLaunch);
  EXPECT_EQ(p.state->ctrlToggleKey, QString("VK_A"));  // outside the lists: held as it is
  p.state->renderWidth.clear();
  p.state->poseResetKey.reset();
  p.state->dashEnable = true;
  p.state->fov = filterReal("95.5abc");
  p.state->networkEditor().portText = "70000";  // invalid: shown, not handed over
  p.state->saveConfig();
  EXPECT_EQ(p.ui.texts("success").back(), config_page_text::kSaved);
  EXPECT_EQ(p.state->networkEditor().portError(), network_editor_text::kPortInvalid);
  EXPECT_TRUE(p.saved.empty());
  const auto file = p.file();
  EXPECT_EQ(*file.find("render_width"), kx::json::Value(2560));
  EXPECT_EQ(*file.find("pose_reset_key"), kx::json::Value("VK_F5"));
  EXPECT_EQ(*file.find("ctrl_toggle_key"), kx::json::Value("VK_A"));
  EXPECT_EQ(*file.find("framepack_offset"), kx::json::Value(0));
  EXPECT_EQ(*file.find("dash_enable"), kx::json::Value(true));
  EXPECT_EQ(*file.find("fov"), kx::json::Value(95.5));
  EXPECT_EQ(*file.find("open_track_port"), kx::json::Value(5000));
  EXPECT_EQ(*file.find("launch_script"), kx::json::Value("start kelmoxr://steamvr"));

  // A valid form: the handler address goes to the screen, its port into the file.
  p.state->networkEditor().portText = "4343";
  p.state->autoLaunch = false;
  p.state->saveConfig();
  ASSERT_EQ(p.saved.size(), 1u);
  EXPECT_EQ(p.saved[0], (NetworkProtocolConfig{"127.0.0.1", 4343}));
  EXPECT_EQ(*p.file().find("open_track_port"), kx::json::Value(4343));
  EXPECT_EQ(*p.file().find("launch_script"), kx::json::Value(""));
}

TEST(Vrto3dConfigPage, AFailedLoadSavesTheInitialSwitches) {
  Page p(R"({"fov": 90, "dash_enable": true, "user_settings": [{"user_load_key": "VK_F1"}]})");
  ASSERT_FALSE(p.ui.texts("error").empty());
  EXPECT_TRUE(p.ui.texts("error").back().startsWith("Failed to load config: "));
  EXPECT_FALSE(p.state->loading);
  EXPECT_TRUE(p.state->fov.isEmpty());
  p.state->saveConfig(false);
  const auto file = p.file();
  EXPECT_EQ(*file.find("fov"), kx::json::Value(90));  // kept: the empty field supplies nothing
  EXPECT_EQ(*file.find("render_width"), kx::json::Value(1920));
  EXPECT_EQ(*file.find("dash_enable"), kx::json::Value(false));
  EXPECT_EQ(*file.find("auto_focus"), kx::json::Value(true));
  EXPECT_EQ(*file.find("use_open_track"), kx::json::Value(true));
  EXPECT_EQ(*file.find("user_settings"), kx::json::Value::array());
}

TEST(Vrto3dConfigPage, UserSettingCards) {
  Page p;
  ASSERT_TRUE(p.json.resetToDefaults());
  p.state->loadConfig();
  ASSERT_EQ(p.state->userSettings.size(), 3u);
  EXPECT_EQ(VrTo3dConfigPageState::getUserSettingSubtitle(p.state->userSettings[0]),
            "Load: NUMPAD1 • Store: NUMPAD4 • Type: Switch");
  EXPECT_EQ(VrTo3dConfigPageState::getUserSettingSubtitle(p.state->userSettings[1]),
            "Load: GUIDE • Store: NUMPAD5 • Type: Toggle");
  EXPECT_EQ(p.state->userSettings[2].depthText, "0.25");
  p.state->removeUserSetting(1);
  ASSERT_EQ(p.state->userSettings.size(), 2u);
  EXPECT_EQ(VrTo3dConfigPageState::userSettingTitle(1), "User Setting 2");
  EXPECT_EQ(p.state->userSettings[1].loadKey, QString("VK_NUMPAD3"));
  p.state->addUserSetting();
  EXPECT_EQ(VrTo3dConfigPageState::getUserSettingSubtitle(p.state->userSettings[2]), "No configuration");
  p.state->userSettings[2].convergenceText = "3.5";
  p.state->saveConfig(false);
  const auto file = p.file();
  const auto* users = file.find("user_settings");
  ASSERT_EQ(users->as_array()->size(), 3u);
  EXPECT_EQ(*users->at(2)->find("user_convergence"), kx::json::Value(3.5));
  EXPECT_TRUE(users->at(2)->find("user_depth")->is_null());
}

TEST(Vrto3dConfigPage, DisplaySelection) {
  Page p;
  // The display picked on the selection page: the X server's own output,
  // first in the list.
  ASSERT_TRUE(p.h.settle([&] { return !p.bridge().availableMonitors.get().empty(); }));
  const auto monitor = p.bridge().availableMonitors.get().front();
  p.navigator.onMonitorSelection = [&] { p.bridge().setSelectedDisplayForGlasses(p.device, monitor); };
  bool done = false;
  p.state->selectDisplayForSteamVR().then([&] { done = true; });
  ASSERT_TRUE(p.h.settle([&] { return done; }));
  EXPECT_EQ(p.navigator.monitorSelections.back(), QString("Select display for SteamVR"));
  EXPECT_EQ(p.state->displayIndex, "1");
  EXPECT_EQ(*p.file().find("display_index"), kx::json::Value(1));
  EXPECT_EQ(p.state->displayCardSubtitle(), QString::fromStdString(monitor.friendlyName) +
                                                QString(" (%1x%2) (Index:1)").arg(monitor.width).arg(monitor.height));

  p.navigator.onMonitorSelection = [&] { p.bridge().setSelectedDisplayForGlasses(p.device, std::nullopt); };
  done = false;
  p.state->selectDisplayForSteamVR().then([&] { done = true; });
  ASSERT_TRUE(p.h.settle([&] { return done; }));
  EXPECT_EQ(p.ui.texts("error").back(), "Failed to select display");
}

TEST(Vrto3dConfigPage, ResetAsksFirst) {
  Page p(R"({"fov": 120.0})");
  p.navigator.confirmAnswer = false;
  p.state->resetToDefaults();
  EXPECT_EQ(*p.file().find("fov"), kx::json::Value(120.0));
  ASSERT_EQ(p.navigator.questions.size(), 1u);
  EXPECT_EQ(p.navigator.questions[0][0], "Reset Configuration");
  EXPECT_EQ(p.navigator.questions[0][3], "Reset");
  p.navigator.confirmAnswer = true;
  p.state->resetToDefaults();
  EXPECT_EQ(p.file(), Vrto3dJsonManager::defaultConfig());
  EXPECT_EQ(p.state->fov, "90.0");
  EXPECT_EQ(p.state->userSettings.size(), 3u);
  EXPECT_EQ(p.ui.texts("success").back(), config_page_text::kReset);
  p.state->openJsonFile();
  EXPECT_EQ(p.files.opened().back(), p.json.folder());
}

TEST(Vrto3dConfigPage, InputFilters) {
  const std::pair<const char*, const char*> whole[] = {{"1920", "1920"}, {"19a20", "1920"}, {"-5", "5"}, {"", ""}};
  for (const auto& [in, out] : whole) EXPECT_EQ(filterWhole(in), out) << in;
  const std::pair<const char*, const char*> real[] = {
      {"0.011", "0.011"}, {"1.2.3", "1.2"}, {"-1.5", ""}, {"2e5", "2"}, {".5", ".5"}, {"90.", "90."}};
  for (const auto& [in, out] : real) EXPECT_EQ(filterReal(in), out) << in;
}

TEST(KeyMappings, ListsAndDisplayNames) {
  EXPECT_EQ(VirtualKeyMappings::virtualKeyMappings().size(), 68u);
  EXPECT_EQ(XInputMappings::xInputMappings().size(), 17u);
  const auto all = KeyMappings::getAllAvailableKeys();
  ASSERT_EQ(all.size(), 85);
  EXPECT_TRUE(all.indexOf("VK_F10") > all.indexOf("VK_F1") && all.indexOf("VK_F10") < all.indexOf("VK_F2"));
  EXPECT_LT(all.indexOf("VK_UP"), all.indexOf("XINPUT_GAMEPAD_A"));
  EXPECT_EQ(all.front(), "VK_ADD");
  EXPECT_EQ(KeyBindTypeMappings::getAvailableKeyBindTypes(), (QStringList{"hold", "switch", "toggle"}));
  EXPECT_EQ(KeyMappings::getDisplayName("VK_OEM_MINUS"), "OEM MINUS");
  EXPECT_EQ(KeyMappings::getDisplayName("XINPUT_GAMEPAD_DPAD_UP"), "DPAD UP");
  EXPECT_EQ(KeyMappings::keyBindTypeDisplayName("hold"), "Hold");
}

}  // namespace
}  // namespace kx::game_mode
