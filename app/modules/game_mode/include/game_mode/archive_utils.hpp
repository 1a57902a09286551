#pragma once
// Extraction of the VRto3D driver from its release archive into SteamVR's
// drivers folder. Only what lies under "vrto3d/" in the archive is taken, and
// nothing can land outside the output folder: entries with an absolute name
// or a ".." component are skipped, and so are symbolic links and anything
// else that is not a plain file; no file is written through a link that
// already exists on disk.

#include <cstdint>

#include <QByteArray>
#include <QString>

#include "app_common/result.hpp"

namespace kx::game_mode::archive_utils {

/// What an extraction did.
struct ExtractReport {
  int written = 0;  // files written (a failure inside a file still counts it)
  int skipped = 0;  // entries under vrto3d/ that were not written
};

/// Uncompressed bytes an archive may declare in all.
inline constexpr std::uint64_t kMaxExtractedBytes = 1ull << 30;

/// Decodes the ZIP archive and writes its driver folder into `outputFolder`
/// (created with its parents). Fails when the archive cannot be read or
/// declares more than kMaxExtractedBytes; a failure while writing one file
/// is logged and extraction goes on.
app::Result<ExtractReport> extractZipToDisk(const QByteArray& zip, const QString& outputFolder);

/// True when the canonical form of `path` lies strictly inside the canonical
/// form of `outputFolder` (links that exist are resolved).
bool isWithinOutputPath(const QString& outputFolder, const QString& path);

/// "sha256:<hex>" against the bytes; false for another algorithm or a mismatch.
bool matchesDigest(const QByteArray& bytes, const QString& digest);

}  // namespace kx::game_mode::archive_utils
