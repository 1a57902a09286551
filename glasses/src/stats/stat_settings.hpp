// Where the statistics report goes: the service's host and the CA bundle
// that its certificate must chain to. Both are settings, read from the
// environment at each report:
//   GLASSES_STAT_HOST       host name, or host:port (port 443 when absent);
//                           unset or empty: no report is sent
//   GLASSES_STAT_CA_BUNDLE  PEM file of trusted CA certificates
//                           (default: the system bundle)
// The credentials are not settings of the library: the host passes them to
// xr_stat_reporter_init.
#pragma once

#include <string>

#include <tl/expected.hpp>

namespace zembra::xr {

inline constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

struct StatSettings {
  std::string host;  // empty: reporting is off
  int port = 443;
  std::string ca_bundle = kSystemCaBundle;

  // Errors: a text naming the malformed setting.
  static tl::expected<StatSettings, std::string> from_environment();
  static tl::expected<StatSettings, std::string> parse(const char* host_setting, const char* ca_bundle_setting);
};

}  // namespace zembra::xr
