#include "app_common/archive_paths.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <system_error>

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

}  // namespace kx::app::archive
