#pragma once
// Whole-file writes that never leave a half-written file behind, and bounded
// whole-file reads.
//
// A write goes to a new temporary file in the same folder, is flushed to the
// disk and then renamed over the target, so a reader (or the next start after
// a crash or a full disk) sees either the old content or the new one.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "persistent/error.hpp"

namespace kx::persistent {

/// The system calls of a write that can fail half-way; tests replace them to
/// simulate a full disk, a failed flush or a failed rename. Each returns what
/// the system call returns and sets errno on failure.
class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual int fsync(int fd);
  virtual int rename(const char* from, const char* to);
};

/// The real system calls.
FileOps& system_file_ops();

/// Replaces the content of `path` with `bytes` atomically. The folder must
/// exist. An existing file keeps its permission bits; a new one gets 0666
/// less the umask. A read-only file (no write permission bit, or not
/// writable by this user) is not replaced: EACCES. The folder entry is
/// flushed after the rename. Temporary files of this path that a killed
/// writer left behind are removed first.
/// Errors: the operating-system error of the step that failed; a write that
/// accepts no bytes is `WriteZero` "failed to write whole buffer". On every
/// error the target is untouched and the temporary file is removed.
tl::expected<void, IoError> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                  FileOps& ops = system_file_ops());

/// Removes the temporary files of `path` (".<name>.<8 of a-z0-9>.tmp" in
/// its folder) that no writer holds any more: those of a writer that was
/// killed. Other files are never touched. Best effort; errors are ignored.
void remove_stale_temp_files(const std::filesystem::path& path);

/// Largest settings file that is read (a bigger one is not ours).
inline constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

/// Reads the whole file. Errors: the operating-system error; a file larger
/// than `max_bytes` fails with EFBIG ("File too large").
tl::expected<std::string, IoError> read_whole_file(const std::filesystem::path& path,
                                                   std::size_t max_bytes = kMaxFileBytes);

}  // namespace kx::persistent
