// The settings screen: its entries, the switches and the keys they store,
// the renderer settings reset, and which closed screens redraw it.

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "app_common/licenses.hpp"
#include "screen_testing.hpp"
#include "settings/settings_view.hpp"

namespace kx::app {
namespace {

using namespace test;

class Settings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.start()); }
  StorageService& storage() { return s.h.services->storage; }
  SettingsView* open() { return s.show(new SettingsView(*s.context)); }

  ScreenHarness s;
};

TEST_F(Settings, EntriesInOrder) {
  auto* view = open();
  QStringList titles;
  for (auto* t : view->list()->tiles()) titles << t->title();
  EXPECT_EQ(titles, (QStringList{"Language", "Manage Hotkeys", "Logs", "App Instructions", "Features", "Contact Us",
                                 "Support Us", "Check Update", "View License", "GPU Backend for ZiVivaz",
                                 "Detect USB Devices", "Use 6Dof on supported devices",
                                 "Use passthrough mode on supported devices", "Hand Gestures", "Use Remote Device",
                                 "Don't show donation dialog", "Reset ZiVivaz Settings"}));
  QStringList sections;
  for (auto* section : view->list()->findChildren<SettingsSection*>()) sections << section->title();
  EXPECT_EQ(sections, (QStringList{"Common", "App Info", "Advanced"}));

  view->list()->tile("Language")->activate();
  EXPECT_EQ(s.h.ui.texts("error"), QStringList{"More languages coming soon"});
  view->list()->tile("App Instructions")->activate();
  view->list()->tile("Features")->activate();
  ASSERT_EQ(s.links.urls.size(), 2u);
  EXPECT_EQ(s.links.urls[0].path(), "/docs/getting-started/");
  EXPECT_EQ(s.links.urls[1].path(), "/docs/category/features-1");
}

TEST_F(Settings, TheLicencePageListsTheRegisteredNotices) {
  auto& registry = LicenseRegistry::instance();
  registry.clear();
  registry.addLicense("test", [] {
    return Result<std::vector<LicenseEntry>>(std::vector<LicenseEntry>{
        {{"eigen"}, "Mozilla Public License 2.0"}, {{"tiny-AES-c", "tiny_aes"}, "The Unlicense"}});
  });
  auto* view = open();
  view->list()->tile("View License")->activate();
  auto* page = qobject_cast<LicensePage*>(s.currentPage());
  ASSERT_TRUE(page);
  auto texts = visibleTexts(page);
  EXPECT_TRUE(texts.contains("KelmoXR"));
  EXPECT_TRUE(texts.contains("v" + s.context->appVersion()));
  auto* packages = page->findChild<QListWidget*>();
  ASSERT_TRUE(packages);
  ASSERT_EQ(packages->count(), 2);
  EXPECT_EQ(packages->item(1)->text(), "tiny-AES-c, tiny_aes");
  EXPECT_EQ(page->findChild<QPlainTextEdit*>()->toPlainText(), "Mozilla Public License 2.0");
  packages->setCurrentRow(1);
  EXPECT_EQ(page->findChild<QPlainTextEdit*>()->toPlainText(), "The Unlicense");
  registry.clear();
}

TEST_F(Settings, SwitchesShowAndStoreTheirKeys) {
  auto* view = open();
  struct Case {
    QString title;
    bool fresh;
    std::function<bool()> stored;  // the stored value the switch stands for
  };
  const Case cases[] = {
      {"Use 6Dof on supported devices", true, [&] { return storage().use6dof(); }},
      {"Use passthrough mode on supported devices", false, [&] { return storage().usePassthroughMode(); }},
      {"Use Remote Device", false, [&] { return storage().shouldUseRemoteDevice(); }},
      {"Don't show donation dialog", false, [&] { return !storage().showDonationDialog(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    auto* tile = view->list()->tile(c.title);
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->isChecked(), c.fresh);
    tile->activate();
    EXPECT_EQ(tile->isChecked(), !c.fresh);
    EXPECT_EQ(c.stored(), !c.fresh);
  }
  // The donation switch stores its negation.
  EXPECT_EQ(storage().store().getBool("showDonationDialog"), false);
  // A new screen reads the stored values.
  auto* again = open();
  for (const auto& c : cases) EXPECT_EQ(again->list()->tile(c.title)->isChecked(), !c.fresh);
}

TEST_F(Settings, ResetKeepsCalibrationDataAndFolders) {
  // A storage folder whose path holds both words: only the names count.
  QString home = s.h.dir.path() + "/calibration.json.home";
  ScopedEnv config("XDG_CONFIG_HOME", home.toUtf8());
  QString folder = home + "/kelmo_xr/storage";
  ASSERT_TRUE(QDir().mkpath(folder + "/backup.json"));
  auto write = [&](const QString& name) {
    QFile f(folder + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
  };
  for (const char* name : {"app_settings.json", "global_keybindings.json", "calibration_data_3318_0424.json",
                           "calibration_data_old", "notes.txt", "app_settings.json.tmp", "backup.json/inside.json"})
    write(name);

  auto* view = open();
  view->list()->tile("Reset ZiVivaz Settings")->activate();
  auto* dialog = openDialog("Reset ZiVivaz Settings");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialogButtons(dialog), (QStringList{"Cancel", "Reset", "Manage"}));
  EXPECT_TRUE(visibleTexts(dialog).contains("Are you sure you want to reset ZiVivaz settings?"));
  ASSERT_TRUE(clickButton(dialog, "Reset"));
  ASSERT_TRUE(s.settle([&] { return !QFile::exists(folder + "/app_settings.json"); }));
  ASSERT_TRUE(s.settle([&] { return !QFile::exists(folder + "/app_settings.json.tmp"); }));
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{"backup.json", "calibration_data_3318_0424.json", "calibration_data_old", "notes.txt"}));
  EXPECT_TRUE(QFile::exists(folder + "/backup.json/inside.json"));
  EXPECT_TRUE(s.h.ui.bars.empty());  // the user gets no message

  // "Manage" shows the folder.
  view->list()->tile("Reset ZiVivaz Settings")->activate();
  ASSERT_TRUE(clickButton(openDialog("Reset ZiVivaz Settings"), "Manage"));
  ASSERT_TRUE(s.settle([&] { return !s.links.folders.isEmpty(); }));
  EXPECT_EQ(s.links.folders, QStringList{folder});
  s.links.openFolderAnswer = false;
  view->list()->tile("Reset ZiVivaz Settings")->activate();
  ASSERT_TRUE(clickButton(openDialog("Reset ZiVivaz Settings"), "Manage"));
  ASSERT_TRUE(s.settle([&] { return !s.h.ui.texts("error").isEmpty(); }));
  EXPECT_TRUE(s.h.ui.texts("error")[0].startsWith("Error opening ZiVivaz storage directory: "));
}

TEST(ResetEntries, TheNameDecides) {
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("calibration/x");
  QDir(dir.path()).mkpath("settings.json");
  struct Case {
    QString path;
    bool deleted;
  };
  const Case cases[] = {
      {dir.path() + "/app_settings.json", true},
      {dir.path() + "/calibration_data_a.json", false},
      {dir.path() + "/settings.json", false},  // a folder
      {dir.path() + "/calibration/x/app_settings.json", true},
      {dir.path() + "/readme.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SettingsView::isResetByReset(QFileInfo(c.path)), c.deleted) << c.path.toStdString();
}

TEST_F(Settings, ClosingTheGpuOrGestureScreenRedrawsTheList) {
  auto* view = open();
  struct Case {
    QString tile;
    bool redraws;
  };
  const Case cases[] = {{"GPU Backend for ZiVivaz", true}, {"Hand Gestures", true}, {"Detect USB Devices", false},
                        {"Manage Hotkeys", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tile.toStdString());
    int before = view->rebuilds();
    view->list()->tile(c.tile)->activate();
    ASSERT_NE(s.currentPage(), view);
    s.navigator->pop();
    ASSERT_TRUE(s.settle([&] { return s.currentPage() == view; }));
    EXPECT_EQ(view->rebuilds() - before, c.redraws ? 1 : 0);
  }
}

}  // namespace
}  // namespace kx::app
