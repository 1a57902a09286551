#include "persistent/storage.hpp"

#include <sys/stat.h>

#include <system_error>

#include "base/text.hpp"
#include "persistent/atomic_file.hpp"

namespace kx::persistent {

bool Storage::exists() const {
  struct stat st {};
  return ::stat(path_.c_str(), &st) == 0;
}

tl::expected<void, PersistenceError> Storage::create_parent_directories() const {
  std::filesystem::path folder = path_.parent_path();
  if (folder.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return tl::unexpected(PersistenceError::filesystem(IoError::from_errno(ec.value())));
  return {};
}

tl::expected<std::string, PersistenceError> Storage::read_bytes() const {
  remove_stale_temp_files(path_);
  auto bytes = read_whole_file(path_);
  if (!bytes) return tl::unexpected(PersistenceError::filesystem(std::move(bytes.error())));
  return std::move(*bytes);
}

tl::expected<void, PersistenceError> Storage::write_bytes(std::string_view bytes) const {
  auto done = write_file_atomically(path_, bytes);
  if (!done) return tl::unexpected(PersistenceError::filesystem(std::move(done.error())));
  return {};
}

std::string Storage::display() const { return utf8_lossy(path_.native()); }

}  // namespace kx::persistent
