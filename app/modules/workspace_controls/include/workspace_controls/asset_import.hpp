#pragma once
// The immersive assets folder on disk: scanning it for scenes, checking a
// chosen folder, the asset-name rules, and copying a scene file, a ZIP
// archive or a scene folder into an asset folder of its own.
//
// Everything copied stays below the asset folder: archive entries with an
// absolute name, a ".." step or a path that would lead outside are
// skipped, and so are links and other special entries; a folder copy never
// follows a link to a folder. An archive larger than the limits (entries,
// bytes once extracted) is refused whole, and an asset folder that the
// refused import created is removed again.
//
// Thread: any; the functions share no state.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "app_common/result.hpp"
#include "bridge/records.hpp"

namespace kx::app::assets {

using bridge::ImmersiveAsset;

/// The most an imported archive may hold.
struct ZipLimits {
  std::uint64_t maxEntries = 10'000;
  std::uint64_t maxTotalBytes = 2ull << 30;  // once extracted
};

/// Every file below `assetsFolder` (links to folders not followed) whose
/// path ends with ".gltf" or ".glb" in exactly that case, named after the
/// folder that holds it; ordered by path. A missing folder gives none.
std::vector<ImmersiveAsset> scanAssets(const QString& assetsFolder);

/// The folder itself (not its subfolders) holds a file whose lower-cased
/// name ends with ".gltf"; an error when the folder cannot be listed.
Result<bool> folderHasGltf(const QString& folder);

/// `suggestion` with every character other than an ASCII letter, a digit,
/// "_" or "-" replaced by "_".
QString sanitizeAssetName(const QString& suggestion);

/// The first rule `name` breaks ("Asset name is required", ...), or none
/// for a name that can be used; `assetsFolder` is where taken names live.
std::optional<QString> assetNameError(const QString& name, const QString& assetsFolder);

/// Copies `file` into "<assetsFolder>/<name>" (both made when missing): a
/// ".zip" file is extracted there, any other file copied under its own
/// name. Fails on the first error; what was written before stays, except
/// after an archive refused for its size.
Status copyFileToAssets(const QString& assetsFolder, const QString& file, const QString& name,
                        const ZipLimits& limits = {});

/// Copies the content of `folder` into "<assetsFolder>/<name>" (both made
/// when missing): files under their base names, subfolders likewise;
/// links to folders and special files are skipped.
Status copyFolderToAssets(const QString& assetsFolder, const QString& folder, const QString& name);

/// Extracts the ZIP archive at `zipFile` into `assetFolder`, which exists.
Status extractZip(const QString& zipFile, const QString& assetFolder, const ZipLimits& limits = {});

}  // namespace kx::app::assets
