#include "app_ui/licenses.hpp"

namespace kx::app {

namespace {
std::vector<LicenseRegistry::Collector>& collectors() {
  static std::vector<LicenseRegistry::Collector> list;
  return list;
}
}  // namespace

void LicenseRegistry::addCollector(Collector collector) { collectors().push_back(std::move(collector)); }

std::vector<LicenseNotice> LicenseRegistry::collect() {
  std::vector<LicenseNotice> out;
  for (const auto& c : collectors()) {
    auto notices = c();
    out.insert(out.end(), notices.begin(), notices.end());
  }
  return out;
}

}  // namespace kx::app
