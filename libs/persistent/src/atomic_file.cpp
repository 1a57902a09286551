#include "persistent/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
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

constexpr char kSuffixChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 8;

std::string random_suffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string s(kSuffixLength, 'x');
  for (char& c : s) c = kSuffixChars[rng() % (sizeof kSuffixChars - 1)];
  return s;
}

// The target's name as it stands in its temporary files' names: long names
// are cut so the temporary name still fits.
std::string temp_stem(const fs::path& path) {
  std::string name = path.filename().string();
  if (name.size() > 200) name.resize(200);
  return name;
}

// ".<name>.<random>.tmp" beside the target, so the rename stays in one folder
// (and one file system).
fs::path temp_path_for(const fs::path& path) {
  return path.parent_path() / fmt::format(".{}.{}.tmp", temp_stem(path), random_suffix());
}

// True for a name that `temp_path_for(path)` can give.
bool is_temp_name_of(const fs::path& path, std::string_view candidate) {
  const std::string prefix = "." + temp_stem(path) + ".";
  constexpr std::string_view kExt = ".tmp";
  if (candidate.size() != prefix.size() + kSuffixLength + kExt.size()) return false;
  if (!candidate.starts_with(prefix) || !candidate.ends_with(kExt)) return false;
  const std::string_view suffix = candidate.substr(prefix.size(), kSuffixLength);
  return suffix.find_first_not_of(std::string_view(kSuffixChars, sizeof kSuffixChars - 1)) == std::string_view::npos;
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

void remove_stale_temp_files(const fs::path& path) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path candidate = it->path();
    if (!is_temp_name_of(path, candidate.filename().string())) continue;
    int raw = ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) continue;
    Fd fd(raw);
    struct stat opened {}, named {};
    // A writer holds the lock on its temporary file until it is renamed;
    // only a file nobody holds was left behind.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (::lstat(candidate.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)
      continue;
    ::unlink(candidate.c_str());
  }
}

tl::expected<void, IoError> write_file_atomically(const fs::path& path, std::string_view bytes, FileOps& ops) {
  struct stat existing {};
  const bool keep_mode = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // The rename would replace a file the user made read-only; writing it in
  // place would be refused, so this is too. The write bits are looked at
  // directly because access() allows the superuser everything.
  if (keep_mode) {
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return tl::unexpected(IoError::from_errno(EACCES));
    if (::access(path.c_str(), W_OK) != 0) return tl::unexpected(IoError::from_errno(errno));
  }

  remove_stale_temp_files(path);

  fs::path temp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    temp = temp_path_for(path);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) break;
    if (raw < 0) continue;
    // Held until the rename, so that nobody takes the file for one left
    // behind (where the file system has no locks, the write goes on without).
    // A cleaner that came first has removed it: take another name.
    struct stat created {};
    if (::flock(raw, LOCK_EX) == 0 && ::fstat(raw, &created) == 0 && created.st_nlink == 0) {
      ::close(raw);
      raw = -1;
      errno = EEXIST;
    }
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
  // Renamed while still open and locked; the content is on the disk already.
  if (ops.rename(temp.c_str(), path.c_str()) != 0) return fail(IoError::from_errno(errno));
  fd.close();
  sync_folder(path.parent_path());
  return {};
}

tl::expected<std::string, IoError> read_whole_file(const fs::path& path, std::size_t max_bytes) {
  // Opened without waiting: a FIFO in the file's place would otherwise hold
  // the open until some writer came.
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (raw < 0) return tl::unexpected(IoError::from_errno(errno));
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return tl::unexpected(IoError::from_errno(errno));
  if (S_ISDIR(st.st_mode)) return tl::unexpected(IoError::from_errno(EISDIR));
  // A FIFO, socket or device may never end or may block; only files are read.
  if (!S_ISREG(st.st_mode)) return tl::unexpected(IoError::custom("InvalidInput", "not a regular file"));
  if (static_cast<std::size_t>(st.st_size) > max_bytes) return tl::unexpected(IoError::from_errno(EFBIG));
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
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
