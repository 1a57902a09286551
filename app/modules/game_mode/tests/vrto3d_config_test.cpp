// VRto3D's configuration file: its exact layout, member order and number
// kinds across loads and saves, the merge rules of a save, and the
// auto-launch and link settings written through it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common_qor/json/json.hpp"
#include "fakes.hpp"
#include "game_mode/vrto3d_config.hpp"

namespace kx::game_mode {
namespace {

using testing::FixedDriverInfo;

struct Fixture {
  QTemporaryDir dir;
  FixedDriverInfo info{dir.filePath("My Games/vrto3d")};
  Vrto3dJsonManager manager{info};
  Fixture() { EXPECT_TRUE(manager.init()); }
  QString file() const { return manager.filePath(); }
  QByteArray read() const {
    QFile f(file());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }
  void write(const QByteArray& text) const {
    QFile f(file());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
  }
  std::vector<std::string> keys() const {
    auto v = kx::json::from_str<kx::json::Value>(read().toStdString());
    std::vector<std::string> out;
    if (v && v->is_object())
      for (const auto& [k, _] : *v->as_object()) out.push_back(k);
    return out;
  }
  kx::json::Value json() const { return kx::json::from_str<kx::json::Value>(read().toStdString()).value(); }
};

const std::vector<std::string> kTableOrder = {
    "render_width",    "render_height",    "hmd_height",      "hmd_x",           "hmd_y",          "hmd_yaw",
    "aspect_ratio",    "fov",              "depth",           "convergence",     "async_enable",   "disable_hotkeys",
    "tab_enable",      "framepack_offset", "reverse_enable",  "vd_fsbs_hack",    "dash_enable",    "auto_focus",
    "display_latency", "display_frequency", "display_index",  "pitch_enable",    "yaw_enable",     "use_open_track",
    "open_track_port", "launch_script",    "pose_reset_key",  "ctrl_toggle_key", "ctrl_toggle_type", "pitch_radius",
    "ctrl_deadzone",   "ctrl_sensitivity", "user_settings"};

TEST(Vrto3dConfigFile, ResetWritesTheDefaultTableInItsLayout) {
  Fixture f;
  ASSERT_TRUE(QDir(f.manager.folder()).exists());  // made by init
  ASSERT_TRUE(f.manager.resetToDefaults());
  const QByteArray text = f.read();
  EXPECT_TRUE(text.startsWith("{\n    \"render_width\": 1920,\n    \"render_height\": 1080,\n    \"hmd_height\": 1.0,\n"))
      << text.toStdString();
  for (const char* line : {"\n    \"aspect_ratio\": 1.77778,\n", "\n    \"fov\": 90.0,\n",
                           "\n    \"display_latency\": 0.011,\n", "\n    \"launch_script\": \"\",\n",
                           "\n    \"framepack_offset\": 0,\n", "\n    \"auto_focus\": true,\n"})
    EXPECT_TRUE(text.contains(line)) << line;
  EXPECT_TRUE(text.contains(
      "    \"user_settings\": [\n"
      "        {\n"
      "            \"user_load_key\": \"VK_NUMPAD1\",\n"
      "            \"user_store_key\": \"VK_NUMPAD4\",\n"
      "            \"user_key_type\": \"switch\",\n"
      "            \"user_depth\": 0.4,\n"
      "            \"user_convergence\": 4.0\n"
      "        },\n"));
  EXPECT_TRUE(text.endsWith("            \"user_convergence\": 4.0\n        }\n    ]\n}")) << text.toStdString();
  EXPECT_EQ(f.keys(), kTableOrder);
  EXPECT_EQ(f.json(), Vrto3dJsonManager::defaultConfig());

  auto loaded = f.manager.loadCompleteConfigFromJson();
  ASSERT_TRUE(loaded) << loaded.error().text().toStdString();
  ASSERT_EQ(loaded->user_settings.size(), 3u);
  EXPECT_EQ(loaded->user_settings[1], (VrTo3dUserSetting{"XINPUT_GAMEPAD_GUIDE", "VK_NUMPAD5", "toggle", 0.1, 4.0}));
  EXPECT_EQ(loaded->render_width, 1920);
  EXPECT_EQ(loaded->fov, 90.0);
  EXPECT_EQ(loaded->pose_reset_key, QString("VK_NUMPAD7"));
}

TEST(Vrto3dConfigFile, NoFileLoadsDefaultsWithoutUserSettings) {
  Fixture f;
  auto loaded = f.manager.loadCompleteConfigFromJson();
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->user_settings.empty());
  EXPECT_EQ(loaded->render_width, 1920);
  EXPECT_EQ(loaded->launch_script, QString(""));
  EXPECT_TRUE(loaded->auto_focus);
  EXPECT_EQ(f.manager.isAutoLaunchEnabled(), false);

  ASSERT_TRUE(f.manager.setAutoLaunchEnabled(true));
  EXPECT_EQ(f.keys(), kTableOrder);
  EXPECT_EQ(*f.json().find("launch_script"), kx::json::Value("start kelmoxr://steamvr"));
  EXPECT_EQ(*f.json().find("user_settings"), kx::json::Value::array());
  EXPECT_TRUE(f.read().contains("\"user_settings\": []\n}"));
  EXPECT_EQ(f.manager.isAutoLaunchEnabled(), true);
  ASSERT_TRUE(f.manager.setAutoLaunchEnabled(false));
  EXPECT_EQ(*f.json().find("launch_script"), kx::json::Value(""));
  EXPECT_EQ(f.manager.isAutoLaunchEnabled(), false);
}

TEST(Vrto3dConfigFile, SaveMergesKeepsKindsAndDropsForeignKeys) {
  Fixture f;
  f.write(R"({"window_width": 800, "fov": 100.5, "render_width": 2560, "custom": "x", "depth": 1.0,
              "pose_reset_key": "VK_F5", "framepack_offset": 2, "hmd_x": 3.0})");
  VrTo3dConfig c;  // render_width and pose_reset_key absent: the file's stay
  c.fov = 110.0;
  c.depth = 0.5;
  c.user_settings = {{"VK_F1", std::nullopt, "hold", std::nullopt, 2.0}};
  ASSERT_TRUE(f.manager.saveParamsToJson(c));
  const auto json = f.json();
  EXPECT_EQ(f.keys(), kTableOrder);
  EXPECT_EQ(json.find("custom"), nullptr);
  EXPECT_EQ(json.find("window_width"), nullptr);
  EXPECT_EQ(*json.find("render_width"), kx::json::Value(2560));
  EXPECT_EQ(json.find("render_height")->type(), kx::json::Value::Type::UInt);  // default, whole
  EXPECT_EQ(*json.find("fov"), kx::json::Value(110.0));
  EXPECT_EQ(*json.find("pose_reset_key"), kx::json::Value("VK_F5"));
  EXPECT_EQ(*json.find("framepack_offset"), kx::json::Value(0));  // always written from the record
  EXPECT_EQ(*json.find("hmd_x"), kx::json::Value(3.0));
  const QByteArray text = f.read();
  EXPECT_TRUE(text.contains("\"depth\": 0.5,"));
  EXPECT_TRUE(text.contains("\"hmd_x\": 3.0,"));
  // A saved user setting keeps the record's key order and writes its empty depth as null.
  EXPECT_TRUE(text.contains("        {\n            \"user_convergence\": 2.0,\n            \"user_depth\": null,\n"
                            "            \"user_key_type\": \"hold\",\n            \"user_load_key\": \"VK_F1\",\n"
                            "            \"user_store_key\": null\n        }"))
      << text.toStdString();

  // The file reads back as what was written; a second round trip changes nothing.
  auto loaded = f.manager.loadCompleteConfigFromJson();
  ASSERT_TRUE(loaded) << loaded.error().text().toStdString();
  EXPECT_EQ(loaded->user_settings, c.user_settings);
  ASSERT_TRUE(f.manager.saveParamsToJson(*loaded));
  EXPECT_EQ(f.read(), text);
}

TEST(Vrto3dConfigFile, WrongKindsFailTheLoadAndEverythingThatLoadsFirst) {
  const char* bad[] = {
      R"({"fov": 90})",             // a whole number where a real is expected
      R"({"render_width": 1920.0})",  // a real where a whole number is expected
      R"({"launch_script": null})",
      R"({"auto_focus": 1})",
      R"({"user_settings": {}})",
      R"({"user_settings": [1]})",
      R"({"user_settings": [{"user_depth": "deep"}]})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    Fixture f;
    f.write(text);
    EXPECT_FALSE(f.manager.loadCompleteConfigFromJson());
    EXPECT_FALSE(f.manager.isAutoLaunchEnabled());
    EXPECT_FALSE(f.manager.setAutoLaunchEnabled(true));
    EXPECT_FALSE(f.manager.setDefaultKelmoXRSettings(1, 4242));
    EXPECT_EQ(f.read(), QByteArray(text));  // untouched
  }
  // Only a save that supplies a real replaces the whole number.
  Fixture f;
  f.write(R"({"fov": 90})");
  VrTo3dConfig c;
  c.fov = 95.0;
  ASSERT_TRUE(f.manager.saveParamsToJson(c));
  EXPECT_TRUE(f.manager.loadCompleteConfigFromJson());
}

TEST(Vrto3dConfigFile, UnreadableFilesCountAsMissing) {
  for (const char* text : {"not json", "[1, 2]", "{\"fov\": 90.0"}) {
    Fixture f;
    f.write(text);
    auto loaded = f.manager.loadCompleteConfigFromJson();
    ASSERT_TRUE(loaded) << text;
    EXPECT_TRUE(loaded->user_settings.empty());
    ASSERT_TRUE(f.manager.saveParamsToJson(*loaded));
    EXPECT_EQ(f.keys(), kTableOrder);
  }
}

TEST(Vrto3dConfigFile, LinkSettingsAreWrittenOnlyWhenTheyDiffer) {
  Fixture f;
  ASSERT_TRUE(f.manager.resetToDefaults());
  ASSERT_TRUE(f.manager.setDefaultKelmoXRSettings(2, 4242));
  auto expected = Vrto3dJsonManager::defaultConfig();
  expected.set("display_index", 2);
  // The user settings went through the record: same values, the record's key order.
  kx::json::Value users = kx::json::Value::array();
  const auto reloaded = f.manager.loadCompleteConfigFromJson();
  ASSERT_TRUE(reloaded);
  for (const auto& u : reloaded->user_settings) users.push_back(u.toJson());
  EXPECT_EQ(users.as_array()->size(), 3u);
  expected.set("user_settings", users);
  EXPECT_EQ(f.json(), expected);
  // Nothing differs now: the file is not written (a write would drop the extra key).
  QByteArray text = f.read();
  text.insert(1, "\n    \"marker\": true,");
  f.write(text);
  ASSERT_TRUE(f.manager.setDefaultKelmoXRSettings(2, 4242));
  EXPECT_EQ(f.read(), text);
  ASSERT_TRUE(f.manager.setDefaultKelmoXRSettings(2, 5555));
  EXPECT_EQ(*f.json().find("open_track_port"), kx::json::Value(5555));
  EXPECT_EQ(f.json().find("marker"), nullptr);
}

TEST(Vrto3dConfigFile, AMissingFolderFailsTheWrite) {
  QTemporaryDir dir;
  FixedDriverInfo info(dir.filePath("absent/vrto3d"));
  Vrto3dJsonManager manager(info);
  manager.loadVrto3dConfigPath();  // a refresh creates nothing
  EXPECT_FALSE(QDir(manager.folder()).exists());
  EXPECT_FALSE(manager.resetToDefaults());
  EXPECT_FALSE(manager.setAutoLaunchEnabled(true));
  EXPECT_FALSE(QDir(manager.folder()).exists());
}

}  // namespace
}  // namespace kx::game_mode
