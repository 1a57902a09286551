// The settings store: defaults, unreadable values, the file on disk, and
// hotkey assignment.

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "app_common/logger.hpp"
#include "app_services/hotkey_service.hpp"
#include "app_test_support.hpp"

namespace kx::app {
namespace {

using namespace test;

class Storage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensureNativeLibrary());
    path = dir.path() + "/config/kelmoxr/kelmoxr_settings.json";
    open();
  }
  void open() {
    s = std::make_unique<StorageService>(path, codec);
    ASSERT_TRUE(s->init());
  }
  /// Writes the file and opens it again.
  void reopen() {
    ASSERT_TRUE(s->store().flush());
    open();
  }
  QString fileText() {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  QTemporaryDir dir;
  QString path;
  NativeSettingsCodec codec;
  std::unique_ptr<StorageService> s;
};

TEST_F(Storage, FreshInstallationDefaults) {
  EXPECT_TRUE(s->use6dof());
  EXPECT_TRUE(s->isAdvancedSetup());
  EXPECT_TRUE(s->showDonationDialog());
  EXPECT_TRUE(s->isFirstTime());
  EXPECT_TRUE(s->canShowTooltip("advanced_button"));
  EXPECT_TRUE(s->canShowInfoDialog("calibrate_13080"));
  EXPECT_FALSE(s->usePassthroughMode());
  EXPECT_FALSE(s->useHandTracking());
  EXPECT_FALSE(s->useLowPowerGpu());
  EXPECT_FALSE(s->shouldUseRemoteDevice());
  EXPECT_FALSE(s->isSteamVRConfigChecked());
  EXPECT_FALSE(s->getUseNative3Dof(5));
  EXPECT_FALSE(s->isLogged("brand_XREAL"));
  EXPECT_EQ(s->gpuBackendPreference(), GpuBackendPreference::Auto);
  EXPECT_EQ(s->dx12CompilerPreference(), Dx12CompilerPreference::fxc);
  EXPECT_EQ(s->selectedLayout(), DisplayFixedSetupType::single);
  EXPECT_FALSE(s->rendererProcessId());
  EXPECT_FALSE(s->supportedGpuBackends());
  EXPECT_TRUE(s->immersiveAssets().empty());
  EXPECT_EQ(s->openTrackConfig(), NetworkProtocolConfig("127.0.0.1", 4242));
  EXPECT_EQ(s->mouseEventHandlerConfig(), MouseEventHandlerConfig(2000.0, false));
  auto filter = s->getImuFilterType();
  ASSERT_TRUE(filter.done());
  EXPECT_FALSE(*filter.peek());
  // Reading defaults wrote nothing.
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(Storage, UnreadableValuesFallBackToTheirDefaults) {
  auto& st = s->store();
  st.set("gpuBackendPreference", QString("opengl"));
  st.set("selectedLayout", QString("g9x9"));
  st.set("dx12CompilerPreference", QString("DXC"));
  EXPECT_EQ(s->gpuBackendPreference(), GpuBackendPreference::Auto);
  EXPECT_EQ(s->selectedLayout(), DisplayFixedSetupType::single);
  EXPECT_EQ(s->dx12CompilerPreference(), Dx12CompilerPreference::fxc);

  // Stored JSON that cannot be read is removed.
  const char* bad[] = {"{}", R"({"host":"h"})", R"({"host":1,"port":2})", "nope", R"({"host":"h","port":99999999})",
                       R"({"host":"h","port":0})", R"({"host":"h","port":4242.0})"};
  for (const char* text : bad) {
    st.set("openTrackConfig", QString(text));
    EXPECT_EQ(s->openTrackConfig(), NetworkProtocolConfig::defaultConfig()) << text;
    EXPECT_FALSE(st.contains("openTrackConfig")) << text;
  }
  st.set("mouseEventHandlerConfig", QString(R"({"sensitivity":1500.0})"));
  EXPECT_EQ(s->mouseEventHandlerConfig(), MouseEventHandlerConfig(1500, false));
  // An integer literal is not the floating-point number the record holds.
  for (const char* text : {R"({"sensitivity":1500})", R"({"invert":true})"}) {
    st.set("mouseEventHandlerConfig", QString(text));
    EXPECT_EQ(s->mouseEventHandlerConfig(), MouseEventHandlerConfig::defaultConfig()) << text;
    EXPECT_FALSE(st.contains("mouseEventHandlerConfig")) << text;
  }

  st.set("imuFilterType", QString(R"({"Unknown":{}})"));
  auto filter = s->getImuFilterType();
  ASSERT_TRUE(waitFor([&] { return filter.done(); }));
  EXPECT_FALSE(*filter.peek());
  EXPECT_FALSE(st.contains("imuFilterType"));

  // One broken asset empties the whole list.
  ASSERT_TRUE(s->setImmersiveAssets({{"a", "/a.glb"}, {"b", "/b.glb"}}));
  ASSERT_EQ(s->immersiveAssets().size(), 2u);
  auto texts = *st.getStringList("immersiveAssets");
  st.set("immersiveAssets", QStringList{texts[0], "{\"name\":1}"});
  EXPECT_TRUE(s->immersiveAssets().empty());
  EXPECT_FALSE(st.contains("immersiveAssets"));
}

TEST_F(Storage, ValuesReachTheFileAndComeBack) {
  s->setUsePassthroughMode(true);
  s->setRendererProcessId(4321);
  s->setGpuBackendPreference(GpuBackendPreference::Vulkan);
  s->setSelectedLayout(DisplayFixedSetupType::g2x3);
  s->setSelectedDisplayId(5, 77);
  s->setOpenTrackConfig({"10.0.0.2", 5555});
  s->setMouseEventHandlerConfig({1234.5, true});
  s->setSupportedGpuBackends(SupportedGpuBackends{true, false});
  s->setShowInfoDialog("native_3dof_13080");
  s->setLogged("brand_Rokid");
  ASSERT_TRUE(waitFor([&] { return QFile::exists(path); }));  // written from the event loop
  reopen();
  EXPECT_TRUE(s->usePassthroughMode());
  EXPECT_EQ(s->rendererProcessId(), 4321);
  EXPECT_EQ(s->gpuBackendPreference(), GpuBackendPreference::Vulkan);
  EXPECT_EQ(s->selectedLayout(), DisplayFixedSetupType::g2x3);
  EXPECT_EQ(s->getSelectedDisplayId(5), 77);
  EXPECT_EQ(s->openTrackConfig(), NetworkProtocolConfig("10.0.0.2", 5555));
  EXPECT_EQ(s->mouseEventHandlerConfig(), MouseEventHandlerConfig(1234.5, true));
  EXPECT_EQ(s->supportedGpuBackends(), (SupportedGpuBackends{true, false}));
  EXPECT_FALSE(s->canShowInfoDialog("native_3dof_13080"));
  EXPECT_TRUE(s->isLogged("brand_Rokid"));
  EXPECT_TRUE(fileText().contains(R"("openTrackConfig": "{\"host\":\"10.0.0.2\",\"port\":5555}")"));
  EXPECT_TRUE(fileText().contains(R"("supportedGpuBackends": "{\"vulkan\":true,\"dx12\":false}")"));

  // Clearing removes the keys instead of storing a value.
  s->setSelectedDisplayId(5, std::nullopt);
  s->setRendererProcessId(std::nullopt);
  reopen();
  EXPECT_FALSE(s->store().contains("glasses_5"));
  EXPECT_FALSE(s->store().contains("rendererProcessId"));
  EXPECT_FALSE(s->init());  // opened once only
}

TEST_F(Storage, ABrokenFileIsKeptAsideAndTheStoreStartsEmpty) {
  s->setUseHandTracking(true);
  reopen();
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("{\"useHandTracking\": tru");
  f.close();
  LogTail log;
  open();
  EXPECT_FALSE(s->useHandTracking());
  EXPECT_TRUE(QFile::exists(path + ".broken"));
  EXPECT_TRUE(log.contains("cannot be read"));
}

// Every unusable file is kept aside under a name of its own, and the start
// goes on with an empty store: the first as ".broken", later ones numbered.
TEST_F(Storage, EveryUnusableFileIsKeptAsideUnderItsOwnName) {
  struct Case {
    const char* what;
    std::function<void(QFile&)> write;
    const char* kept;
  };
  const std::vector<Case> cases{
      {"cut JSON", [](QFile& f) { f.write("{\"useHandTracking\": tru"); }, ".broken"},
      {"not an object", [](QFile& f) { f.write("[true]"); }, ".broken.1"},
      // Past the 16 MB read limit (a sparse file: nothing is written).
      {"too large", [](QFile& f) { ASSERT_TRUE(f.resize(16 * 1024 * 1024 + 1)); }, ".broken.2"},
      {"cut JSON again", [](QFile& f) { f.write("{"); }, ".broken.3"},
  };
  std::vector<std::pair<QString, qint64>> keptSizes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    s->setUseHandTracking(true);
    reopen();
    ASSERT_TRUE(s->useHandTracking());
    {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      c.write(f);
    }
    const qint64 size = QFileInfo(path).size();
    LogTail log;
    s = std::make_unique<StorageService>(path, codec);
    ASSERT_TRUE(s->init());
    EXPECT_FALSE(s->useHandTracking());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(log.contains("cannot be read"));
    EXPECT_TRUE(log.contains("it is kept as " + path + c.kept));
    keptSizes.emplace_back(path + c.kept, size);
    // No earlier copy was replaced.
    for (const auto& [file, bytes] : keptSizes) EXPECT_EQ(QFileInfo(file).size(), bytes) << file.toStdString();
  }
}

HotKey key(const char* id, qint64 keyId, QStringList mods) {
  HotKey h;
  h.identifier = id;
  h.keyId = keyId;
  h.modifiers = std::move(mods);
  return h;
}

TEST_F(Storage, HotkeysAreAssignedOnceEach) {
  FakeHotkeyPlugin plugin;
  HotkeyService hotkeys(*s, plugin);
  auto ctrlA = key("a", 0x61, {"control"});
  auto altB = key("b", 0x62, {"alt"});
  ASSERT_TRUE(hotkeys.setHotKey(HotKeyAction::bringAppToCurrentDisplay, altB));
  ASSERT_TRUE(hotkeys.setHotKey(HotKeyAction::recenter, ctrlA));
  auto again = hotkeys.setHotKey(HotKeyAction::togglePause3Dof, key("c", 0x61, {"control"}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "Hotkey already assigned");
  EXPECT_FALSE(hotkeys.setHotKey(HotKeyAction::recenter, ctrlA));  // the same action counts too
  EXPECT_EQ(*s->hotKeyJson(HotKeyAction::recenter),
            R"({"identifier":"a","key":{"keyId":97},"modifiers":["control"],"scope":"system"})");

  // Read back at the next start; clearing removes the key.
  HotkeyService loaded(*s, plugin);
  loaded.load();
  EXPECT_EQ(loaded.getHotkey(HotKeyAction::recenter), ctrlA);
  EXPECT_EQ(loaded.getHotkey(HotKeyAction::bringAppToCurrentDisplay), altB);
  ASSERT_TRUE(loaded.setHotKey(HotKeyAction::recenter, std::nullopt));
  EXPECT_FALSE(s->hotKeyJson(HotKeyAction::recenter));
  EXPECT_TRUE(loaded.setHotKey(HotKeyAction::togglePause3Dof, ctrlA));
}

}  // namespace
}  // namespace kx::app
