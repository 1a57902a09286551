#pragma once
// The path checks of archive extraction shared by the features that unpack
// downloaded or chosen ZIP archives: whether a destination stays inside the
// output folder once links are resolved, and what kind of entry an archive
// names, and the writing of one entry.
//
// Thread: any.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

struct zip;  // libzip's archive

namespace kx::app::archive {

/// The absolute form of `p` with the links that exist resolved; empty when
/// that fails.
std::filesystem::path canonicalPath(const std::filesystem::path& p);

/// True when `p` lies strictly below `root` (both canonical).
bool strictlyInside(const std::filesystem::path& root, const std::filesystem::path& p);

enum class ZipEntryKind { file, folder, other };

/// A name ending in "/" is a folder; with Unix attributes (the upper 16 bits
/// of the external attributes) their file type decides: links, devices and
/// pipes are `other`.
ZipEntryKind zipEntryKind(std::string_view name, std::optional<std::uint32_t> unixAttributes);

/// The kind of entry `index` of an open archive, named `name`: its Unix
/// attributes count when the archive was made on Unix.
ZipEntryKind zipEntryKind(struct zip* archive, std::uint64_t index, std::string_view name);

/// Discards an open archive (nothing is written back).
struct ZipDiscard {
  void operator()(struct zip* archive) const;
};
using ZipArchive = std::unique_ptr<struct zip, ZipDiscard>;

/// An entry's name as a relative path, or empty for an empty or absolute
/// name or one with a ".." step.
std::filesystem::path safeRelativeName(std::string_view name);

enum class EntryWrite {
  written,
  cannotOpenEntry,  // the archive would not open the entry
  cannotCreate,     // the destination could not be opened (`error` holds errno)
  damaged,          // the entry failed to decompress part way
  overBudget,       // the entry holds more bytes than the budget
  cannotWrite,      // writing failed (`error` holds errno)
};

struct EntryWriteResult {
  EntryWrite status = EntryWrite::written;
  std::uint64_t bytes = 0;  // bytes written to the destination
  int error = 0;
};

/// Writes entry `index` of `archive` to `destination`: a link already there
/// is removed first and the file is opened without following links. Stops,
/// keeping what was written, once the entry holds more than `budget` bytes.
EntryWriteResult writeEntryNoFollow(struct zip* archive, std::uint64_t index, const std::filesystem::path& destination,
                                    std::uint64_t budget);

}  // namespace kx::app::archive
