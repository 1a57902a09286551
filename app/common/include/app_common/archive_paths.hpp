#pragma once
// The path checks of archive extraction shared by the features that unpack
// downloaded or chosen ZIP archives: whether a destination stays inside the
// output folder once links are resolved, and what kind of entry an archive
// names.
//
// Thread: any.

#include <cstdint>
#include <filesystem>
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

}  // namespace kx::app::archive
