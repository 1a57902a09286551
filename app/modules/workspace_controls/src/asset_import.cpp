#include "workspace_controls/asset_import.hpp"

#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app_common/archive_paths.hpp"
#include "app_common/logger.hpp"

namespace kx::app::assets {
namespace {

namespace fs = std::filesystem;

fs::path toPath(const QString& s) { return fs::path(s.toStdString()); }
QString fromPath(const fs::path& p) { return QString::fromStdString(p.string()); }

using archive::canonicalPath;
using archive::strictlyInside;
using EntryKind = archive::ZipEntryKind;

Status makeFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("Cannot create " + fromPath(folder) + ": " + QString::fromStdString(ec.message()));
  return {};
}

/// An extraction stopped by the limits, apart from other failures.
struct Extraction {
  Status status;
  bool overLimit = false;
};

QString tooLarge(const ZipLimits& limits, bool entries) {
  if (entries)
    return QString("The archive is too large to import: it holds more than %1 entries").arg(limits.maxEntries);
  return QString("The archive is too large to import: it unpacks to more than %1 MB")
      .arg(limits.maxTotalBytes / (1024 * 1024));
}

/// Writes one file entry, counting its bytes into `written`.
Extraction writeEntry(zip_t* z, zip_uint64_t index, const fs::path& destination, std::uint64_t& written,
                      const ZipLimits& limits) {
  const auto one = archive::writeEntryNoFollow(z, index, destination, limits.maxTotalBytes - written);
  written += one.bytes;
  switch (one.status) {
    case archive::EntryWrite::written:
      return {};
    case archive::EntryWrite::cannotOpenEntry:
      return {fail("Cannot read " + fromPath(destination.filename()) + " in the archive"), false};
    case archive::EntryWrite::cannotCreate:
    case archive::EntryWrite::cannotWrite:
      return {fail("Cannot write " + fromPath(destination) + ": " + QString::fromUtf8(std::strerror(one.error))),
              false};
    case archive::EntryWrite::damaged:
      return {fail("Cannot decompress " + fromPath(destination.filename()) + ": " + QString::fromUtf8(zip_strerror(z))),
              false};
    case archive::EntryWrite::overBudget:  // the sizes the archive declared were false
      return {fail(tooLarge(limits, false)), true};
  }
  return {};
}

Extraction extract(const QString& zipFile, const QString& assetFolder, const ZipLimits& limits) {
  int error = 0;
  archive::ZipArchive opened(zip_open(QFile::encodeName(zipFile).constData(), ZIP_RDONLY, &error));
  if (!opened) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    QString text = "Cannot read the archive: " + QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return {fail(text), false};
  }
  const zip_int64_t count = zip_get_num_entries(opened.get(), 0);
  if (count < 0) return {fail("Cannot read the archive"), false};
  if (static_cast<std::uint64_t>(count) > limits.maxEntries) return {fail(tooLarge(limits, true)), true};
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(opened.get(), static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
      declared += st.size;
    if (declared > limits.maxTotalBytes) return {fail(tooLarge(limits, false)), true};
  }

  const fs::path output = toPath(assetFolder);
  const fs::path root = canonicalPath(output);
  std::uint64_t written = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (zip_stat_index(opened.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    const std::string_view name = st.name;
    const fs::path rel = archive::safeRelativeName(name);
    const EntryKind kind = archive::zipEntryKind(opened.get(), index, name);
    if (rel.empty() || rel == "." || kind == EntryKind::other) {
      logInfo("Skipping the archive entry " + QString::fromUtf8(st.name));
      continue;
    }
    const fs::path destination = (output / rel).lexically_normal();
    // Checked before the folders are made and again after, so that links
    // among existing and new folders are resolved.
    if (!strictlyInside(root, canonicalPath(destination))) {
      logInfo("Skipping the archive entry " + QString::fromUtf8(st.name));
      continue;
    }
    const fs::path folder = kind == EntryKind::folder ? destination : destination.parent_path();
    if (auto made = makeFolder(folder); !made) return {made, false};
    if (!strictlyInside(root, canonicalPath(destination))) {
      logInfo("Skipping the archive entry " + QString::fromUtf8(st.name));
      continue;
    }
    if (kind == EntryKind::folder) continue;
    auto one = writeEntry(opened.get(), index, destination, written, limits);
    if (!one.status) return one;
  }
  return {};
}

bool isAsciiNameChar(QChar c) {
  const ushort u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

Status copyOneFile(const QString& from, const QString& to) {
  if (QFileInfo(to).exists() || QFileInfo(to).isSymLink()) QFile::remove(to);
  QFile source(from);
  if (!source.copy(to)) return fail("Cannot copy " + from + ": " + source.errorString());
  return {};
}

Status copyDirectoryRecursive(const QString& from, const QString& to) {
  if (auto made = makeFolder(toPath(to)); !made) return made;
  QDir dir(from);
  if (!dir.exists()) return fail("Cannot read " + from);
  const auto entries =
      dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& entry : entries) {
    std::error_code ec;
    const auto status = fs::symlink_status(toPath(entry.absoluteFilePath()), ec);
    if (ec) return fail("Cannot read " + entry.absoluteFilePath() + ": " + QString::fromStdString(ec.message()));
    const QString target = to + "/" + entry.fileName();
    if (fs::is_directory(status)) {
      if (auto copied = copyDirectoryRecursive(entry.absoluteFilePath(), target); !copied) return copied;
    } else if (fs::is_regular_file(status) || (fs::is_symlink(status) && entry.isFile())) {
      // A link to a file is copied as the file; a link to a folder is not
      // followed.
      if (auto copied = copyOneFile(entry.absoluteFilePath(), target); !copied) return copied;
    } else {
      logInfo("Skipping " + entry.absoluteFilePath());
    }
  }
  return {};
}

}  // namespace

std::vector<ImmersiveAsset> scanAssets(const QString& assetsFolder) {
  std::vector<ImmersiveAsset> out;
  if (!QFileInfo(assetsFolder).isDir()) return out;
  QStringList paths;
  QDirIterator it(assetsFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.endsWith(".gltf") || path.endsWith(".glb")) paths.push_back(path);
  }
  paths.sort();
  for (const QString& path : paths) {
    const QFileInfo info(path);
    out.push_back({info.dir().dirName().toStdString(), path.toStdString()});
  }
  return out;
}

Result<bool> folderHasGltf(const QString& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(toPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && fromPath(it->path()).toLower().endsWith(".gltf")) return true;
  }
  if (ec) return fail(QString::fromStdString(ec.message()));
  return false;
}

QString sanitizeAssetName(const QString& suggestion) {
  QString out;
  out.reserve(suggestion.size());
  for (QChar c : suggestion) out.push_back(isAsciiNameChar(c) ? c : QChar('_'));
  return out;
}

std::optional<QString> assetNameError(const QString& name, const QString& assetsFolder) {
  if (name.isEmpty()) return QString("Asset name is required");
  if (name.contains(' ')) return QString("Spaces are not allowed in asset names.");
  static const QRegularExpression pattern("^[a-zA-Z0-9_-]+$");
  if (!pattern.match(name).hasMatch())
    return QString("Invalid asset name. Only letters, numbers, underscores, and hyphens are allowed.");
  if (QFileInfo(assetsFolder + "/" + name).exists())
    return QString("An asset with this name already exists. Please choose a different name.");
  return std::nullopt;
}

Status extractZip(const QString& zipFile, const QString& assetFolder, const ZipLimits& limits) {
  return extract(zipFile, assetFolder, limits).status;
}

Status copyFileToAssets(const QString& assetsFolder, const QString& file, const QString& name,
                        const ZipLimits& limits) {
  const QString assetFolder = assetsFolder + "/" + name;
  const bool existed = QFileInfo(assetFolder).exists();
  if (auto made = makeFolder(toPath(assetsFolder)); !made) return made;
  if (auto made = makeFolder(toPath(assetFolder)); !made) return made;
  if (file.endsWith(".zip")) {
    auto extracted = extract(file, assetFolder, limits);
    if (!extracted.status && extracted.overLimit && !existed) {
      // Nothing of a refused archive stays behind.
      std::error_code ec;
      fs::remove_all(toPath(assetFolder), ec);
    }
    return extracted.status;
  }
  return copyOneFile(file, assetFolder + "/" + QFileInfo(file).fileName());
}

Status copyFolderToAssets(const QString& assetsFolder, const QString& folder, const QString& name) {
  if (auto made = makeFolder(toPath(assetsFolder)); !made) return made;
  return copyDirectoryRecursive(folder, assetsFolder + "/" + name);
}

}  // namespace kx::app::assets
