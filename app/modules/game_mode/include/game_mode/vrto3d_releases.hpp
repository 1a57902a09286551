#pragma once
// The published releases of the VRto3D driver, read from the GitHub REST
// API (list releases, 5 per page) with an ETag cache in StorageService:
// a 200 answer replaces the stored list and ETag, a 304 reuses the stored
// list, a 403 (rate limit) falls back to it.
//
// Thread: the UI thread (Qt Network).

#include <optional>
#include <vector>

#include <QObject>
#include <QString>

#include "common_qor/json/value.hpp"
#include "app_common/result.hpp"
#include "app_common/task.hpp"
#include "app_services/storage_service.hpp"

class QNetworkAccessManager;

namespace kx::game_mode {

/// The asset that holds the driver.
inline const QString kDriverAssetName = QStringLiteral("VRto3D.zip");

struct Vrto3dReleaseData {
  QString releaseName;
  QString updatedAt;
  bool isPreRelease = false;
  /// browser_download_url of the first asset named exactly "VRto3D.zip".
  std::optional<QString> driverDownloadUrl;
  /// That asset's published digest ("sha256:<hex>") and size, when the API gives them.
  std::optional<QString> driverDigest;
  std::optional<qint64> driverSize;

  /// The hex of driverDigest when it is a SHA-256 one ("sha256:<hex>", the
  /// prefix in any case), in lower case; none for another algorithm or none.
  std::optional<QString> driverSha256() const;

  static Vrto3dReleaseData fromJson(const kx::json::Value& release);
  /// releaseName, updatedAt, isPreRelease, driverDownloadUrl, in this order.
  kx::json::Value toJson() const;
  /// {releaseName: ..., updatedAt: ..., isPreRelease: ..., driverDownloadUrl: ...}
  QString toString() const;
};

struct Vrto3dReleases {
  std::optional<Vrto3dReleaseData> latestPreRelease;
  std::optional<Vrto3dReleaseData> latestStableRelease;
  std::vector<Vrto3dReleaseData> releases;

  /// Every release in response order; the first of each kind is the latest.
  static Vrto3dReleases fromPayload(const std::vector<kx::json::Value>& payload);
  QString toString() const;
};

/// Where the release list comes from (configuration values of the application).
struct Vrto3dReleaseSourceConfig {
  QString apiBase = QStringLiteral("https://api.github.com");
  QString owner = QStringLiteral("oneup03");
};

class Vrto3dReleaseSource : public QObject {
  Q_OBJECT
 public:
  /// A body larger than this is not a release list.
  static constexpr qint64 kMaxBodySize = 8 * 1024 * 1024;

  Vrto3dReleaseSource(kx::app::StorageService& storage, Vrto3dReleaseSourceConfig config = {}, QObject* parent = nullptr);

  /// The release list as JSON objects (`_getReleasePayload`). Fails on a
  /// network error, an unreadable body, or a 403 with no stored list
  /// ("Rate limit exceeded. ...").
  app::Task<app::Result<std::vector<kx::json::Value>>> getReleasePayload();

  /// The request's address.
  QString releasesUrl() const;

 private:

  kx::app::StorageService& storage_;
  Vrto3dReleaseSourceConfig config_;
  QNetworkAccessManager* network_;
};

/// Decodes a release-list body: a JSON array of objects; empty text gives none.
app::Result<std::vector<kx::json::Value>> decodeReleasePayload(const QByteArray& body);

}  // namespace kx::game_mode
