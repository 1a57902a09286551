// The immersive asset manager: the asset-name rules, adding scenes from a
// GLB file, a ZIP archive or a folder (with archives that try to leave the
// asset folder or unpack to too much), the scan, and the enabled list.

#include <sys/stat.h>
#include <zip.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "screen_testing.hpp"
#include "workspace_controls/manage_environment.hpp"

namespace kx::app {
namespace {

using namespace test;

class FakeAssetPicker final : public AssetPicker {
 public:
  std::optional<QString> pickFile(QWidget*, const QString& extension) override {
    extensions.push_back(extension);
    return file;
  }
  std::optional<QString> pickFolder(QWidget*) override { return folder; }
  std::optional<QString> file, folder;
  QStringList extensions;
};

/// One entry of a test archive: a file, a folder ("name/") or a link.
struct Entry {
  std::string name;
  QByteArray content;
  bool link = false;
};

/// Writes a ZIP archive with `entries`, stored as a Unix tool stores them.
void writeZip(const QString& path, const std::vector<Entry>& entries) {
  int error = 0;
  zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_TRUE(z);
  std::vector<QByteArray> keep;  // libzip reads the buffers at zip_close
  for (const auto& e : entries) {
    if (e.name.ends_with('/')) {
      ASSERT_GE(zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0) << e.name;
      continue;
    }
    keep.push_back(e.content);
    zip_source_t* src = zip_source_buffer(z, keep.back().constData(), static_cast<zip_uint64_t>(keep.back().size()), 0);
    const zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0) << e.name;
    if (e.link) {
      const zip_uint32_t mode = (S_IFLNK | 0777u) << 16;
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode);
    }
  }
  ASSERT_EQ(zip_close(z), 0);
}

QDialog* shownDialog(const QString& objectName) {
  for (auto* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == objectName) return d;
  return nullptr;
}

void writeFile(const QString& path, const QByteArray& content = "x") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
}

TEST(AssetNames, SuggestionsAndRules) {
  EXPECT_EQ(assets::sanitizeAssetName("my scene (1)"), "my_scene__1_");
  EXPECT_EQ(assets::sanitizeAssetName("Caf\u00e9-Space_2"), "Caf_-Space_2");
  EXPECT_EQ(assets::sanitizeAssetName("a.b"), "a_b");

  QTemporaryDir dir;
  QDir(dir.path()).mkdir("taken");
  struct Case {
    QString name;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {"", "Asset name is required"},
      {"two words", "Spaces are not allowed in asset names."},
      {" ", "Spaces are not allowed in asset names."},
      {"a/b", "Invalid asset name. Only letters, numbers, underscores, and hyphens are allowed."},
      {"..", "Invalid asset name. Only letters, numbers, underscores, and hyphens are allowed."},
      {"caf\u00e9", "Invalid asset name. Only letters, numbers, underscores, and hyphens are allowed."},
      {"tab\t", "Invalid asset name. Only letters, numbers, underscores, and hyphens are allowed."},
      {"taken", "An asset with this name already exists. Please choose a different name."},
      {"Forest_2-b", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    auto error = assets::assetNameError(c.name, dir.path());
    if (c.error) {
      EXPECT_EQ(error.value_or("(accepted)"), c.error);
    } else {
      EXPECT_FALSE(error) << error->toStdString();
    }
  }
}

class AssetManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.start());
    view = s.show(new ManageEnvironment(*s.context, &picker, limits));
    assetsFolder = view->assetsFolder();
  }
  /// Opens "Select Asset Type" and picks the row titled `row`.
  void chooseRow(const QString& row) {
    QTest::mouseClick(view->findChild<QToolButton*>("addAsset"), Qt::LeftButton);
    auto* d = shownDialog("selectAssetTypeDialog");
    ASSERT_TRUE(d);
    EXPECT_EQ(dialogButtons(d), (QStringList{"GLTF Folder", "ZIP File", "GLB File", "Manage Assets", "Cancel"}));
    ASSERT_TRUE(clickButton(d, row));
  }
  /// Answers the name dialog with `name`; returns the suggestion it showed.
  QString answerName(const QString& name) {
    AssetNameDialog* d = nullptr;
    EXPECT_TRUE(waitFor([&] { return (d = static_cast<AssetNameDialog*>(shownDialog("assetNameDialog"))); }));
    if (!d) return {};
    const QString suggestion = d->field()->text();
    d->field()->setText(name);
    clickButton(d, "OK");
    return suggestion;
  }
  QStringList bars(const QString& kind) { return s.h.ui.texts(kind); }
  QStringList foundNames() const {
    QStringList out;
    for (const auto& a : view->foundAssets()) out.push_back(QString::fromStdString(a.name));
    return out;
  }

  ScreenHarness s;
  FakeAssetPicker picker;
  assets::ZipLimits limits{50, 1024 * 1024};
  ManageEnvironment* view = nullptr;
  QString assetsFolder;
  QTemporaryDir outside;
};

TEST_F(AssetManager, AGlbFileIsAddedUnderItsSanitizedNameAndCanBeEnabled) {
  EXPECT_TRUE(visibleTexts(view).contains("No immersive assets found, please add"));
  picker.file = outside.path() + "/gone.glb";
  chooseRow("GLB File");
  EXPECT_EQ(bars("error"), QStringList{"Selected file does not exist"});
  EXPECT_FALSE(shownDialog("assetNameDialog"));

  const QString file = outside.path() + "/my scene (1).glb";
  writeFile(file, "glTF");
  picker.file = file;
  chooseRow("GLB File");
  EXPECT_EQ(picker.extensions, (QStringList{"glb", "glb"}));
  EXPECT_EQ(answerName("my_scene__1_"), "my_scene__1_");
  ASSERT_TRUE(waitFor([&] { return !bars("success").isEmpty(); }));
  EXPECT_EQ(bars("success"), QStringList{"File added successfully"});
  ASSERT_EQ(view->foundAssets().size(), 1u);
  const auto asset = view->foundAssets()[0];
  EXPECT_EQ(asset.name, "my_scene__1_");
  EXPECT_EQ(QString::fromStdString(asset.path), assetsFolder + "/my_scene__1_/my scene (1).glb");
  EXPECT_TRUE(visibleTexts(view).contains("my scene (1).glb"));

  // Switching on adds it once to the enabled list (which is stored);
  // switching off removes every entry with its path.
  auto& enabled = s.h.services->ziVivaz.immersiveAssets;
  QTest::mouseClick(view->assetSwitch(0), Qt::LeftButton);
  EXPECT_EQ(enabled.get(), std::vector<ImmersiveAsset>{asset});
  EXPECT_EQ(s.h.services->storage.immersiveAssets(), std::vector<ImmersiveAsset>{asset});
  enabled.set({asset, {"copy", asset.path}, {"other", "/elsewhere.glb"}});
  EXPECT_TRUE(view->assetSwitch(0)->isChecked());
  QTest::mouseClick(view->assetSwitch(0), Qt::LeftButton);
  EXPECT_EQ(enabled.get(), (std::vector<ImmersiveAsset>{{"other", "/elsewhere.glb"}}));
  EXPECT_FALSE(view->assetSwitch(0)->isChecked());

  // The same name again is refused under the field; Cancel adds nothing.
  chooseRow("GLB File");
  answerName("my_scene__1_");
  auto* d = static_cast<AssetNameDialog*>(shownDialog("assetNameDialog"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->errorText(), "An asset with this name already exists. Please choose a different name.");
  clickButton(d, "Cancel");
  EXPECT_TRUE(waitFor([] { return !shownDialog("assetNameDialog"); }));
  EXPECT_EQ(bars("success").size(), 1);
}

TEST_F(AssetManager, ZipEntriesStayInsideTheAssetFolder) {
  const QString zip = outside.path() + "/pack.zip";
  writeZip(zip, {{"scene/", {}},
                 {"scene/world.gltf", "{}"},
                 {"scene/textures/wood.png", "png"},
                 {"../evil.txt", "evil"},
                 {"scene/../../evil2.txt", "evil"},
                 {"/tmp/kx_abs_evil.txt", "evil"},
                 {"scene/link.gltf", "/etc/passwd", true},
                 {"top.glb", "glb"}});
  picker.file = zip;
  chooseRow("ZIP File");
  EXPECT_EQ(answerName("pack"), "pack");
  ASSERT_TRUE(waitFor([&] { return !bars("success").isEmpty(); }));

  const QString asset = assetsFolder + "/pack";
  EXPECT_TRUE(QFileInfo(asset + "/scene/textures/wood.png").isFile());
  EXPECT_FALSE(QFileInfo::exists(assetsFolder + "/evil.txt"));
  EXPECT_FALSE(QFileInfo::exists(asset + "/evil.txt"));
  EXPECT_FALSE(QFileInfo::exists(assetsFolder + "/evil2.txt"));
  EXPECT_FALSE(QFileInfo::exists("/tmp/kx_abs_evil.txt"));
  EXPECT_FALSE(QFileInfo::exists(asset + "/tmp/kx_abs_evil.txt"));
  EXPECT_FALSE(QFileInfo(asset + "/scene/link.gltf").exists() || QFileInfo(asset + "/scene/link.gltf").isSymLink());
  // Listed under the folder that holds each scene, not the dialog's name.
  EXPECT_EQ(foundNames(), (QStringList{"scene", "pack"}));
}

TEST_F(AssetManager, AnArchiveOverTheLimitsIsRefusedAndLeavesNothing) {
  struct Case {
    const char* label;
    std::vector<Entry> entries;
    const char* error;
  };
  std::vector<Entry> many;
  for (int i = 0; i < 60; ++i) many.push_back({"scene/part" + std::to_string(i) + ".bin", "x"});
  const std::vector<Case> cases = {
      {"bytes", {{"scene/world.gltf", "{}"}, {"scene/zeros.bin", QByteArray(2 * 1024 * 1024, '\0')}},
       "The archive is too large to import: it unpacks to more than 1 MB"},
      {"entries", many, "The archive is too large to import: it holds more than 50 entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    s.h.ui.bars.clear();
    const QString zip = outside.path() + "/" + c.label + ".zip";
    writeZip(zip, c.entries);
    picker.file = zip;
    chooseRow("ZIP File");
    answerName(c.label);
    ASSERT_TRUE(waitFor([&] { return !bars("error").isEmpty(); }));
    EXPECT_EQ(bars("error"), QStringList{c.error});
    EXPECT_TRUE(bars("success").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(assetsFolder + "/" + c.label));
  }
}

TEST_F(AssetManager, FoldersAreCheckedAndCopiedWithoutFollowingFolderLinks) {
  // Only a scene file in capitals: accepted, but the scan matches the exact case.
  const QString caps = outside.path() + "/Caps Scene";
  writeFile(caps + "/MODEL.GLTF");
  picker.folder = caps;
  chooseRow("GLTF Folder");
  EXPECT_EQ(answerName("caps"), "Caps_Scene");
  ASSERT_TRUE(waitFor([&] { return !bars("success").isEmpty(); }));
  EXPECT_EQ(bars("success"), QStringList{"Folder added successfully"});
  EXPECT_TRUE(QFileInfo(assetsFolder + "/caps/MODEL.GLTF").isFile());
  EXPECT_TRUE(view->foundAssets().empty());

  // A scene only in a subfolder does not pass; nor does a missing folder.
  writeFile(outside.path() + "/nested/sub/world.gltf");
  for (const auto& [folder, error] : {std::pair{outside.path() + "/nested", "No .gltf file found in the selected folder"},
                                      std::pair{outside.path() + "/gone", "Selected directory does not exist"}}) {
    s.h.ui.bars.clear();
    picker.folder = folder;
    chooseRow("GLTF Folder");
    ASSERT_TRUE(waitFor([&] { return !bars("error").isEmpty(); }));
    EXPECT_EQ(bars("error"), QStringList{error});
    EXPECT_FALSE(shownDialog("assetNameDialog"));
  }

  // Files and folders are copied; a link to a folder outside is not followed.
  const QString forest = outside.path() + "/forest";
  writeFile(forest + "/forest.gltf");
  writeFile(forest + "/textures/bark.png");
  writeFile(outside.path() + "/private/secret.txt");
  ASSERT_TRUE(QFile::link(outside.path() + "/private", forest + "/linked"));
  s.h.ui.bars.clear();
  picker.folder = forest;
  chooseRow("GLTF Folder");
  answerName("forest");
  ASSERT_TRUE(waitFor([&] { return !bars("success").isEmpty(); }));
  EXPECT_TRUE(QFileInfo(assetsFolder + "/forest/textures/bark.png").isFile());
  EXPECT_FALSE(QFileInfo::exists(assetsFolder + "/forest/linked"));
  EXPECT_EQ(foundNames(), QStringList{"forest"});

  // A scene deleted on disk goes at the next scan.
  QFile::remove(assetsFolder + "/forest/forest.gltf");
  QTest::mouseClick(view->findChild<QToolButton*>("refreshAssets"), Qt::LeftButton);
  EXPECT_TRUE(view->foundAssets().empty());
}

TEST_F(AssetManager, ManageAssetsOpensTheFolder) {
  ASSERT_FALSE(QFileInfo::exists(assetsFolder));
  chooseRow("Manage Assets");
  EXPECT_TRUE(QFileInfo(assetsFolder).isDir());  // made before the file browser opens
  QTest::mouseClick(view->findChild<QToolButton*>("immersiveHelp"), Qt::LeftButton);
  ASSERT_EQ(s.links.urls.size(), 1u);
  EXPECT_TRUE(s.links.urls[0].toString().endsWith("/docs/features/immersive-space"));
}

}  // namespace
}  // namespace kx::app
