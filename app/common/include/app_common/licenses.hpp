#pragma once
// Licence notices of the components the product ships, for the licence
// page: collectors registered at start-up, each yielding notices in order.
//
// Thread: the event loop's thread only.

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

#include "app_common/result.hpp"

namespace kx::app {

/// One notice: the packages it covers and its text.
struct LicenseEntry {
  QStringList packages;
  QString text;
  friend bool operator==(const LicenseEntry&, const LicenseEntry&) = default;
};

class LicenseRegistry {
 public:
  using Collector = std::function<Result<std::vector<LicenseEntry>>()>;

  /// The process's registry.
  static LicenseRegistry& instance();

  /// Adds a collector; one added again under the same key replaces it.
  void addLicense(const QString& key, Collector collector);
  /// Every notice of every collector, in registration order; a collector
  /// that fails fails the whole collection (the page shows the error).
  Result<std::vector<LicenseEntry>> collect() const;
  /// Forgets every collector (tests).
  void clear() { collectors_.clear(); }

 private:
  std::vector<std::pair<QString, Collector>> collectors_;
};

/// The product's notices, package name and text asset, in their order.
struct LicenseAsset {
  const char* package;
  const char* asset;
};
const std::vector<LicenseAsset>& productLicenseAssets();

/// Registers the collector of the product's notices: each asset's text is
/// read when the page asks, one notice per package.
void addLicenses(LicenseRegistry& registry = LicenseRegistry::instance());

/// The resource path of an asset ("assets/x" -> ":/assets/x").
QString assetPath(const QString& asset);

}  // namespace kx::app
