#include "game_mode/archive_utils.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QCryptographicHash>

#include "app_common/archive_paths.hpp"
#include "base/log.hpp"
#include "game_mode/log.hpp"

namespace kx::game_mode::archive_utils {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "vrto3d/";
constexpr std::uint64_t kMaxBuffer = 1024 * 1024;

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

using ::kx::app::archive::canonicalPath;
using ::kx::app::archive::strictlyInside;

/// The entry's relative name below "vrto3d/", or empty when it is not taken.
std::string relativeName(std::string_view name) {
  if (!name.starts_with(kPrefix)) return {};
  std::string rel(name.substr(kPrefix.size()));
  if (rel.empty() || rel.front() == '/') return {};
  for (const auto& part : fs::path(rel))
    if (part == "..") return {};
  return rel;
}

using EntryKind = ::kx::app::archive::ZipEntryKind;

EntryKind kindOf(zip_t* z, zip_uint64_t index, std::string_view name) {
  return ::kx::app::archive::zipEntryKind(z, index, name);
}

/// Writes one entry's content; a failure inside is logged, what was written stays.
void writeEntry(zip_t* z, zip_uint64_t index, std::uint64_t size, const fs::path& destination) {
  std::error_code ec;
  // An existing link at the destination is replaced, never followed.
  if (fs::is_symlink(fs::symlink_status(destination, ec))) fs::remove(destination, ec);
  const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    KX_WARN(kLog, "Cannot write {}: {}", destination.string(), std::strerror(errno));
    return;
  }
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(z, index, 0));
  if (!file) {
    ::close(fd);
    return;
  }
  std::vector<char> buffer(static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min(size, kMaxBuffer))));
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n <= 0) break;  // end, or a damaged entry: keep what was written
    total += static_cast<std::uint64_t>(n);
    if (total > size) break;  // more than it declared
    if (::write(fd, buffer.data(), static_cast<std::size_t>(n)) != n) break;
  }
  ::close(fd);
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

Result<ExtractReport> extractZipToDisk(const QByteArray& zipBytes, const QString& outputFolder) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zipBytes.constData(), static_cast<zip_uint64_t>(zipBytes.size()), 0,
                                                  &error);
  if (!source) {
    QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return tl::unexpected(text);
  }
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    zip_source_free(source);
    QString text = QStringLiteral("Not a readable ZIP archive: ") + QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return tl::unexpected(text);
  }
  zip_error_fini(&error);

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
      declared += st.size;
  }
  if (declared > kMaxExtractedBytes) return tl::unexpected(QStringLiteral("The archive is too large to extract"));

  const fs::path output = outputFolder.toStdString();
  std::error_code ec;
  fs::create_directories(output, ec);
  if (ec) return tl::unexpected(QString::fromStdString(ec.message()));
  const fs::path root = canonicalPath(output);

  ExtractReport report;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (zip_stat_index(archive.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    const std::string_view name = st.name;
    if (!name.starts_with(kPrefix)) continue;  // not the driver folder
    const std::string rel = relativeName(name);
    if (rel.empty() || kindOf(archive.get(), index, name) != EntryKind::file) {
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
    writeEntry(archive.get(), index, (st.valid & ZIP_STAT_SIZE) ? st.size : 0, destination);
    ++report.written;
  }
  return report;
}

}  // namespace kx::game_mode::archive_utils
