// Finding SteamVR and the VRto3D driver in a temp home folder, and the
// semantic versions the driver and its releases carry.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fakes.hpp"
#include "game_mode/semver.hpp"
#include "game_mode/steamvr_driver_info.hpp"

namespace kx::game_mode {
namespace {

void writeFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

TEST(SemVer, ParseAndText) {
  const std::pair<const char*, const char*> ok[] = {
      {"1.2.3", "1.2.3"}, {"4", "4.0.0"}, {"3.1", "3.1.0"}, {"1.0.0-beta.2", "1.0.0-beta.2"},
      {"1.0.0+build.7", "1.0.0+build.7"}, {"2.0.0-rc1+x", "2.0.0-rc1+x"},
  };
  for (const auto& [text, form] : ok) {
    auto v = SemVer::parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->toString(), form);
  }
  for (const char* text : {"", "1.2.3.4", "1..2", "release 1.2.3", "1.2.3 ", "1.2.3-", "x1.2"})
    EXPECT_FALSE(SemVer::parse(text)) << text;
}

TEST(SemVer, Precedence) {
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.2.2", "1.2.3", "1.10.0", "4.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = *SemVer::parse(ascending[i]);
    auto b = *SemVer::parse(ascending[i + 1]);
    EXPECT_TRUE(a < b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_FALSE(b < a);
  }
  EXPECT_EQ(*SemVer::parse("1.2.3+a"), *SemVer::parse("1.2.3+b"));  // build ignored
}

struct Home {
  QTemporaryDir dir;
  QString path(const QString& rel) const { return dir.filePath(rel); }
  SteamVrDriverResult lookup() const { return SteamFolders(dir.path(), path("Documents")).getSteamVrDriverInfo(); }
  void versionFile(const QString& drivers, const QByteArray& version) const {
    writeFile(drivers + "/vrto3d/resources/settings/default.vrsettings",
              R"({"driver_vrto3d": {"version_number": ")" + version + R"(", "other": 1}})");
  }
};

TEST(SteamFolders, NoSteamGivesOnlyTheDocumentsConfigFolder) {
  Home home;
  auto r = home.lookup();
  EXPECT_FALSE(r.steamvrDriverPath);
  EXPECT_FALSE(r.vrto3dPath);
  EXPECT_EQ(r.vrto3dConfigPath, home.path("Documents/My Games/vrto3d"));
  EXPECT_EQ(r.toString(), "SteamVrDriverResult(steamvrDriverPath: null, vrto3dPath: null, vrto3dVersion: null, "
                          "vrto3dConfigPath: " + home.path("Documents/My Games/vrto3d") + ")");
}

TEST(SteamFolders, SteamWithoutTheDriver) {
  Home home;
  QDir().mkpath(home.path(".local/share/Steam/steamapps"));
  auto r = home.lookup();
  EXPECT_EQ(r.steamvrDriverPath, home.path(".local/share/Steam/steamapps/common/SteamVR/drivers"));
  EXPECT_FALSE(r.vrto3dPath);
  EXPECT_FALSE(r.vrto3dVersion);
  EXPECT_EQ(r.vrto3dConfigPath, home.path("Documents/My Games/vrto3d"));
}

TEST(SteamFolders, SteamVrInASecondLibraryWithANewDriver) {
  Home home;
  const QString steam = home.path(".local/share/Steam");
  QDir().mkpath(home.path(".steam"));
  QFile::link(steam, home.path(".steam/steam"));
  const QString library = home.path("games/SteamLibrary");
  writeFile(steam + "/steamapps/libraryfolders.vdf",
            "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.toUtf8() +
                "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1\"\n\t\t}\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                library.toUtf8() + "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"250820\"\t\t\"5\"\n\t\t}\n\t}\n}\n");
  const QString drivers = library + "/steamapps/common/SteamVR/drivers";
  home.versionFile(drivers, " V4.1.0 ");
  auto r = home.lookup();
  EXPECT_EQ(r.steamvrDriverPath, drivers);
  EXPECT_EQ(r.vrto3dPath, drivers + "/vrto3d");
  ASSERT_TRUE(r.vrto3dVersion);
  EXPECT_EQ(r.vrto3dVersion->toString(), "4.1.0");
  EXPECT_EQ(r.vrto3dConfigPath, QFileInfo(steam).canonicalFilePath() + "/config/vrto3d");
}

TEST(SteamFolders, DriverVersions) {
  const std::pair<QByteArray, std::optional<QString>> cases[] = {
      {"v3.2", QString("3.2.0")},  // major 3: the documents folder stays
      {"", std::nullopt},
      {"version 1.0", std::nullopt},  // "ersion 1.0" does not parse
  };
  for (const auto& [text, version] : cases) {
    Home home;
    const QString drivers = home.path(".local/share/Steam/steamapps/common/SteamVR/drivers");
    home.versionFile(drivers, text);
    auto r = home.lookup();
    EXPECT_TRUE(r.vrto3dPath);
    EXPECT_EQ(r.vrto3dVersion ? std::optional<QString>(r.vrto3dVersion->toString()) : std::nullopt, version);
    EXPECT_EQ(r.vrto3dConfigPath, home.path("Documents/My Games/vrto3d"));
  }
  // An installed driver without a version file is installed with no version.
  Home home;
  QDir().mkpath(home.path(".local/share/Steam/steamapps/common/SteamVR/drivers/vrto3d/bin"));
  auto r = home.lookup();
  EXPECT_TRUE(r.vrto3dPath);
  EXPECT_FALSE(r.vrto3dVersion);
}

TEST(SteamFolders, LibraryFoldersOfAVdfText) {
  EXPECT_EQ(SteamFolders::libraryFolders(R"("libraryfolders" { "0" { "path" "/a/b" "label" "" }
                                           "1" { "path" "C:\\Games\\Steam" "apps" { "path" "no" } } })"),
            (QStringList{"/a/b", "C:\\Games\\Steam"}));
  EXPECT_TRUE(SteamFolders::libraryFolders("\"unterminated").isEmpty());
}

}  // namespace
}  // namespace kx::game_mode
