#include "app_common/licenses.hpp"

#include <QFile>

// Outside any namespace, as Qt's resource initialiser needs.
static void initAppAssets() { Q_INIT_RESOURCE(app_assets); }

namespace kx::app {

LicenseRegistry& LicenseRegistry::instance() {
  static LicenseRegistry registry;
  return registry;
}

void LicenseRegistry::addLicense(const QString& key, Collector collector) {
  for (auto& [k, c] : collectors_) {
    if (k != key) continue;
    c = std::move(collector);
    return;
  }
  collectors_.emplace_back(key, std::move(collector));
}

Result<std::vector<LicenseEntry>> LicenseRegistry::collect() const {
  std::vector<LicenseEntry> out;
  for (const auto& [key, collector] : collectors_) {
    auto entries = collector();
    if (!entries) return tl::unexpected(entries.error());
    out.insert(out.end(), entries->begin(), entries->end());
  }
  return out;
}

const std::vector<LicenseAsset>& productLicenseAssets() {
  static const std::vector<LicenseAsset> table{
      {"eigen", "assets/licenses/eigen_license"},
      {"flatbuffers", "assets/licenses/flatbuffers_license"},
      {"hidapi", "assets/licenses/hidapi_license"},
      {"libusb", "assets/licenses/libusb_license"},
      {"libuvc", "assets/licenses/libuvc_license"},
      {"tiny-AES-c", "assets/licenses/tiny_aes_license"},
      {"opencv", "assets/licenses/opencv_license"},
      {"tiny_aes", "assets/licenses/tiny_aes_license"},
      {"zembra", "assets/licenses/zembra_license"},
      {"yaml-cpp", "assets/licenses/yaml_cpp_license"},
      {"Virtual-Gamepad-Emulation-Bus", "assets/licenses/vigebus_license"},
  };
  return table;
}

QString assetPath(const QString& asset) {
  initAppAssets();
  return ":/" + asset;
}

void addLicenses(LicenseRegistry& registry) {
  registry.addLicense("product", []() -> Result<std::vector<LicenseEntry>> {
    std::vector<LicenseEntry> out;
    for (const auto& [package, asset] : productLicenseAssets()) {
      QFile file(assetPath(asset));
      if (!file.open(QIODevice::ReadOnly)) return fail(QString("Unable to load asset: ") + asset);
      out.push_back({QStringList{package}, QString::fromUtf8(file.readAll())});
    }
    return out;
  });
}

}  // namespace kx::app
