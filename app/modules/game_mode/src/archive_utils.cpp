#include "game_mode/archive_utils.hpp"

#include <zip.h>

#include <cstring>
#include <filesystem>

#include <QCryptographicHash>

#include "app_common/archive_paths.hpp"
#include "app_common/logger.hpp"

namespace kx::game_mode::archive_utils {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "vrto3d/";

namespace archive = ::kx::app::archive;
using archive::canonicalPath;
using archive::strictlyInside;
using EntryKind = archive::ZipEntryKind;

/// The entry's relative name below "vrto3d/", or empty when it is not taken.
std::filesystem::path relativeName(std::string_view name) {
  if (!name.starts_with(kPrefix)) return {};
  return archive::safeRelativeName(name.substr(kPrefix.size()));
}

/// Writes one entry's content, at most the size it declared; a failure
/// inside is logged, what was written stays.
void writeEntry(zip_t* z, zip_uint64_t index, std::uint64_t size, const fs::path& destination) {
  const auto one = archive::writeEntryNoFollow(z, index, destination, size);
  if (one.status == archive::EntryWrite::cannotCreate)
    kx::app::logError(QStringLiteral("Cannot write %1: %2").arg(QString::fromStdString(destination.string()), QString::fromLocal8Bit(std::strerror(one.error))));
}

}  // namespace

bool isWithinOutputPath(const QString& outputFolder, const QString& path) {
  return strictlyInside(canonicalPath(outputFolder.toStdString()), canonicalPath(path.toStdString()));
}

bool matchesDigest(const QByteArray& bytes, const QString& digest) {
  const QString prefix = QStringLiteral("sha256:");
  if (!digest.startsWith(prefix, Qt::CaseInsensitive)) return false;
  const QByteArray actual = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  return actual == digest.mid(prefix.size()).trimmed().toLower().toLatin1();
}

app::Result<ExtractReport> extractZipToDisk(const QByteArray& zipBytes, const QString& outputFolder) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zipBytes.constData(), static_cast<zip_uint64_t>(zipBytes.size()), 0,
                                                  &error);
  if (!source) {
    QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return app::fail(text);
  }
  archive::ZipArchive opened(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!opened) {
    zip_source_free(source);
    QString text = QStringLiteral("Not a readable ZIP archive: ") + QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return app::fail(text);
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(opened.get(), 0);
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(opened.get(), static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
      declared += st.size;
  }
  if (declared > kMaxExtractedBytes) return app::fail(QStringLiteral("The archive is too large to extract"));

  const fs::path output = outputFolder.toStdString();
  std::error_code ec;
  fs::create_directories(output, ec);
  if (ec) return app::fail(QString::fromStdString(ec.message()));
  const fs::path root = canonicalPath(output);

  ExtractReport report;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (zip_stat_index(opened.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    const std::string_view name = st.name;
    if (!name.starts_with(kPrefix)) continue;  // not the driver folder
    const fs::path rel = relativeName(name);
    if (rel.empty() || archive::zipEntryKind(opened.get(), index, name) != EntryKind::file) {
      if (name != kPrefix) ++report.skipped;
      continue;
    }
    const fs::path destination = (output / rel).lexically_normal();
    // Checked before the folders are made and again after, so that links
    // among existing and new folders are resolved.
    if (!strictlyInside(root, canonicalPath(destination))) {
      ++report.skipped;
      continue;
    }
    fs::create_directories(destination.parent_path(), ec);
    if (ec || !strictlyInside(root, canonicalPath(destination))) {
      ++report.skipped;
      continue;
    }
    writeEntry(opened.get(), index, (st.valid & ZIP_STAT_SIZE) ? st.size : 0, destination);
    ++report.written;
  }
  return report;
}

}  // namespace kx::game_mode::archive_utils
