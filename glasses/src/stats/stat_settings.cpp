#include "stat_settings.hpp"

#include <cstdlib>
#include <string_view>

namespace zembra::xr {

tl::expected<StatSettings, std::string> StatSettings::from_environment() {
  return parse(std::getenv("GLASSES_STAT_HOST"), std::getenv("GLASSES_STAT_CA_BUNDLE"));
}

tl::expected<StatSettings, std::string> StatSettings::parse(const char* host_setting,
                                                            const char* ca_bundle_setting) {
  StatSettings settings;
  if (ca_bundle_setting && *ca_bundle_setting) settings.ca_bundle = ca_bundle_setting;
  if (!host_setting || !*host_setting) return settings;
  std::string_view host = host_setting;
  const auto colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    int value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9' || value > 65535) return tl::unexpected(std::string("GLASSES_STAT_HOST has a malformed port"));
      value = value * 10 + (c - '0');
    }
    if (port.empty() || value < 1 || value > 65535) return tl::unexpected(std::string("GLASSES_STAT_HOST has a malformed port"));
    settings.port = value;
    host = host.substr(0, colon);
  }
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return tl::unexpected(std::string("GLASSES_STAT_HOST is not a host name"));
  }
  if (host.empty()) return tl::unexpected(std::string("GLASSES_STAT_HOST is not a host name"));
  settings.host = std::string(host);
  return settings;
}

}  // namespace zembra::xr
