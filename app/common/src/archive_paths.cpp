#include "app_common/archive_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace kx::app::archive {

namespace fs = std::filesystem;

fs::path canonicalPath(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? fs::path() : c;
}

bool strictlyInside(const fs::path& root, const fs::path& p) {
  if (root.empty() || p.empty()) return false;
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q)
    if (q == p.end() || *r != *q) return false;
  return q != p.end();
}

ZipEntryKind zipEntryKind(std::string_view name, std::optional<std::uint32_t> unixAttributes) {
  if (name.ends_with('/')) return ZipEntryKind::folder;
  if (unixAttributes) {
    const auto mode = (*unixAttributes >> 16) & S_IFMT;
    if (mode == S_IFDIR) return ZipEntryKind::folder;
    if (mode != 0 && mode != S_IFREG) return ZipEntryKind::other;
  }
  return ZipEntryKind::file;
}

ZipEntryKind zipEntryKind(zip_t* archive, std::uint64_t index, std::string_view name) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  std::optional<std::uint32_t> unixAttributes;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
    unixAttributes = attributes;
  return zipEntryKind(name, unixAttributes);
}

void ZipDiscard::operator()(zip_t* archive) const { zip_discard(archive); }

fs::path safeRelativeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return {};
  fs::path rel(std::string{name});
  if (rel.has_root_path()) return {};
  for (const auto& part : rel)
    if (part == "..") return {};
  return rel.lexically_normal();
}

EntryWriteResult writeEntryNoFollow(zip_t* archive, std::uint64_t index, const fs::path& destination,
                                    std::uint64_t budget) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(destination, ec))) fs::remove(destination, ec);
  struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
  };
  std::unique_ptr<zip_file_t, FileCloser> entry(zip_fopen_index(archive, index, 0));
  if (!entry) return {EntryWrite::cannotOpenEntry};
  const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return {EntryWrite::cannotCreate, 0, errno};
  std::vector<char> buffer(64 * 1024);
  EntryWriteResult out;
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      out.status = EntryWrite::damaged;
      break;
    }
    if (out.bytes + static_cast<std::uint64_t>(n) > budget) {
      out.status = EntryWrite::overBudget;
      break;
    }
    if (::write(fd, buffer.data(), static_cast<std::size_t>(n)) != n) {
      out.status = EntryWrite::cannotWrite;
      out.error = errno;
      break;
    }
    out.bytes += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  return out;
}

}  // namespace kx::app::archive
