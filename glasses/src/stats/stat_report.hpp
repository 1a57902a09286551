// The glasses-bind report: its JSON body, date header and HMAC signature.
// Pure functions; the transport and the device queries live elsewhere.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "device_provider.hpp"

namespace zembra::xr {

inline constexpr const char* kBindPath = "/api/v1/glassesbind";

struct BindParams {
  int product_id = 0;
  std::string product_serial;  // psn
  std::string board_serial;    // sn
  std::string product_name;
  std::string app_name;
  std::string version;
};

// Quotes-free JSON string contents: '"', '\\' and control characters escaped.
std::string json_escape(std::string_view text);

// {"pid":..,"vid":13770,"psn":"..","sn":"..","productName":"..","appName":"..","version":".."}
std::string bind_body(const BindParams& params);

// RFC 7231 date of a UTC time: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::time_t utc);

// 32 lower-case hex digits of the body's MD5.
std::string md5_hex(std::string_view data);
// 40 lower-case hex digits of HMAC-SHA1(key, data).
std::string hmac_sha1_hex(std::string_view key, std::string_view data);

// "POST\n<path>\n<md5>\n<date>\n"
std::string string_to_sign(std::string_view body_md5, std::string_view date);
// "ZEMBRA <access key> <signature>"
std::string authorization(std::string_view access_key, std::string_view signature);
// "libglasses/<version> os/<os> arch/<arch>"
std::string user_agent();

}  // namespace zembra::xr
