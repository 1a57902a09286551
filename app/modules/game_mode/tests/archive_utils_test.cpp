// Extraction of the driver folder from a release archive: what is written
// where, and what can never be written outside the output folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "fakes.hpp"
#include "game_mode/archive_utils.hpp"
#include "zip_fixture.hpp"

namespace kx::game_mode {
namespace {

using testing::makeZip;
using testing::ZipEntry;

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ArchiveUtils, ExtractsOnlyTheDriverFolderAndNothingOutsideIt) {
  QTemporaryDir dir;
  const QString drivers = dir.filePath("drivers");
  const QString output = drivers + "/vrto3d";
  const std::string big(3 * 1024 * 1024 + 17, 'x');  // more than one write buffer
  auto zip = makeZip({
      {"vrto3d/", "", ZipEntry::Folder},
      {"vrto3d/bin/win64/driver_vrto3d.dll", "DLL"},
      {"vrto3d/resources/big.bin", big},
      {"README.md", "readme"},
      {"vrto3d/../escape.txt", "escape"},
      {"vrto3d/a/../inside.txt", "dots"},
      {"vrto3d//abs.txt", "absolute"},
      {"vrto3d/a/link", "../../../outside", ZipEntry::Link},
      {"vrto3d/b/near", "../bin", ZipEntry::Link},
      {"Vrto3d/wrong-case.txt", "case"},
  });
  ASSERT_FALSE(zip.isEmpty());
  auto report = archive_utils::extractZipToDisk(zip, output);
  ASSERT_TRUE(report) << report.error().text().toStdString();
  EXPECT_EQ(report->written, 2);
  EXPECT_EQ(readFile(output + "/bin/win64/driver_vrto3d.dll"), "DLL");
  EXPECT_EQ(readFile(output + "/resources/big.bin").size(), static_cast<qsizetype>(big.size()));
  for (const QString& absent : {output + "/README.md", drivers + "/README.md", drivers + "/escape.txt",
                                output + "/inside.txt", output + "/abs.txt", output + "/a/link", output + "/b/near",
                                drivers + "/Vrto3d/wrong-case.txt", output + "/wrong-case.txt"})
    EXPECT_FALSE(QFileInfo(absent).exists() || QFileInfo(absent).isSymLink()) << absent.toStdString();
  EXPECT_FALSE(QFile::exists("/abs.txt"));
}

TEST(ArchiveUtils, NeverWritesThroughALinkOnDisk) {
  QTemporaryDir dir;
  const QString output = dir.filePath("drivers/vrto3d");
  const QString elsewhere = dir.filePath("elsewhere");
  QDir().mkpath(output);
  QDir().mkpath(elsewhere);
  ASSERT_TRUE(QFile::link(elsewhere, output + "/evil"));
  ASSERT_TRUE(QFile::link(elsewhere + "/target.txt", output + "/file.txt"));
  auto zip = makeZip({{"vrto3d/evil/x.txt", "through a folder link"}, {"vrto3d/file.txt", "replaces the link"}});
  auto report = archive_utils::extractZipToDisk(zip, output);
  ASSERT_TRUE(report);
  EXPECT_FALSE(QFile::exists(elsewhere + "/x.txt"));
  EXPECT_FALSE(QFile::exists(elsewhere + "/target.txt"));
  EXPECT_FALSE(QFileInfo(output + "/file.txt").isSymLink());
  EXPECT_EQ(readFile(output + "/file.txt"), "replaces the link");
}

TEST(ArchiveUtils, UnreadableArchivesFail) {
  QTemporaryDir dir;
  auto zip = makeZip({{"vrto3d/a.txt", std::string(10000, 'a')}});
  for (const QByteArray& bad : {QByteArray("not a zip"), zip.left(zip.size() / 2), zip.left(zip.size() - 1)}) {
    auto r = archive_utils::extractZipToDisk(bad, dir.filePath("out"));
    EXPECT_FALSE(r) << bad.size();
  }
  // No bytes read as an empty archive: nothing is written (the install refuses it).
  auto empty = archive_utils::extractZipToDisk(QByteArray(), dir.filePath("out"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->written, 0);
}

TEST(ArchiveUtils, WithinOutputPath) {
  QTemporaryDir dir;
  const QString out = dir.filePath("out");
  QDir().mkpath(out);
  EXPECT_TRUE(archive_utils::isWithinOutputPath(out, out + "/a/b"));
  EXPECT_TRUE(archive_utils::isWithinOutputPath(out, out + "/a/../b"));
  EXPECT_FALSE(archive_utils::isWithinOutputPath(out, out));
  EXPECT_FALSE(archive_utils::isWithinOutputPath(out, out + "/.."));
  EXPECT_FALSE(archive_utils::isWithinOutputPath(out, out + "2/a"));
  EXPECT_FALSE(archive_utils::isWithinOutputPath(out, "/etc/passwd"));
}

TEST(ArchiveUtils, Digests) {
  const QByteArray bytes("abc");
  const QString sha = "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(archive_utils::matchesDigest(bytes, sha));
  EXPECT_TRUE(archive_utils::matchesDigest(bytes, sha.toUpper()));
  EXPECT_FALSE(archive_utils::matchesDigest("abd", sha));
  EXPECT_FALSE(archive_utils::matchesDigest(bytes, "md5:900150983cd24fb0d6963f7d28e17f72"));
}

}  // namespace
}  // namespace kx::game_mode
