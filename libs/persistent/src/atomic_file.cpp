#include "persistent/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

namespace kx::persistent {
namespace {

namespace fs = std::filesystem;

// Closes a descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  /// Closes now and reports the result (a delayed write error shows here).
  int close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

std::string random_suffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(8, 'x');
  for (char& c : s) c = kChars[rng() % (sizeof kChars - 1)];
  return s;
}

// ".<name>.<random>.tmp" beside the target, so the rename stays in one folder
// (and one file system). Long names are cut so the temporary name still fits.
fs::path temp_path_for(const fs::path& path) {
  std::string name = path.filename().string();
  if (name.size() > 200) name.resize(200);
  return path.parent_path() / fmt::format(".{}.{}.tmp", name, random_suffix());
}

void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: the file itself is already on the disk
  ::close(fd);
}

}  // namespace

ssize_t FileOps::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int FileOps::fsync(int fd) { return ::fsync(fd); }
int FileOps::rename(const char* from, const char* to) { return ::rename(from, to); }

FileOps& system_file_ops() {
  static FileOps ops;
  return ops;
}

tl::expected<void, IoError> write_file_atomically(const fs::path& path, std::string_view bytes, FileOps& ops) {
  struct stat existing {};
  const bool keep_mode = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

  fs::path temp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    temp = temp_path_for(path);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) return tl::unexpected(IoError::from_errno(errno));
  Fd fd(raw);

  auto fail = [&](IoError error) -> tl::expected<void, IoError> {
    if (fd.get() >= 0) fd.close();
    ::unlink(temp.c_str());
    return tl::unexpected(std::move(error));
  };

  if (keep_mode && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) return fail(IoError::from_errno(errno));

  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ops.write(fd.get(), data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(IoError::from_errno(errno));
    }
    if (n == 0) return fail(IoError::custom("WriteZero", "failed to write whole buffer"));
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ops.fsync(fd.get()) != 0) return fail(IoError::from_errno(errno));
  if (fd.close() != 0) return fail(IoError::from_errno(errno));
  if (ops.rename(temp.c_str(), path.c_str()) != 0) return fail(IoError::from_errno(errno));
  sync_folder(path.parent_path());
  return {};
}

tl::expected<std::string, IoError> read_whole_file(const fs::path& path, std::size_t max_bytes) {
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) return tl::unexpected(IoError::from_errno(errno));
  Fd fd(raw);
  std::string out;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<std::size_t>(st.st_size) > max_bytes) return tl::unexpected(IoError::from_errno(EFBIG));
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[8192];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(IoError::from_errno(errno));
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return tl::unexpected(IoError::from_errno(EFBIG));
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace kx::persistent
