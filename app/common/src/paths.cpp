#include "app_common/paths.hpp"

#include "bridge/native_lib.hpp"
#include "platform/paths.hpp"

namespace kx::app {

namespace {
std::optional<QString> q(const std::optional<std::filesystem::path>& p) {
  if (!p) return std::nullopt;
  return QString::fromStdString(p->string());
}
}  // namespace

QString LinuxPlatformPaths::executableFolder() const {
  return QString::fromStdString(bridge::NativeLib::program_folder());
}
std::optional<QString> LinuxPlatformPaths::homeFolder() const { return q(platform::home_dir()); }
std::optional<QString> LinuxPlatformPaths::cacheFolder() const { return q(platform::cache_dir()); }
std::optional<QString> LinuxPlatformPaths::configFolder() const { return q(platform::config_dir()); }
std::optional<QString> LinuxPlatformPaths::dataFolder() const { return q(platform::data_dir()); }
std::optional<QString> LinuxPlatformPaths::documentsFolder() const { return q(platform::documents_dir()); }

}  // namespace kx::app
