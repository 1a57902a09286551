#include "stat_report.hpp"

#include <mbedtls/md.h>
#include <mbedtls/md5.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include "glasses/glasses.h"

namespace zembra::xr {
namespace {

std::string to_hex(const unsigned char* bytes, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

const unsigned char* as_bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::string json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

std::string bind_body(const BindParams& p) {
  std::string body = "{\"pid\":" + std::to_string(p.product_id) + ",\"vid\":" + std::to_string(kZembraVendorId);
  body += ",\"psn\":\"" + json_escape(p.product_serial) + "\"";
  body += ",\"sn\":\"" + json_escape(p.board_serial) + "\"";
  body += ",\"productName\":\"" + json_escape(p.product_name) + "\"";
  body += ",\"appName\":\"" + json_escape(p.app_name) + "\"";
  body += ",\"version\":\"" + json_escape(p.version) + "\"}";
  return body;
}

std::string http_date(std::time_t utc) {
  static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  if (!gmtime_r(&utc, &tm)) throw std::runtime_error("time out of range");
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays.at(static_cast<std::size_t>(tm.tm_wday)),
                tm.tm_mday, kMonths.at(static_cast<std::size_t>(tm.tm_mon)), tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

std::string md5_hex(std::string_view data) {
  unsigned char digest[16];
  if (mbedtls_md5_ret(as_bytes(data), data.size(), digest) != 0) throw std::runtime_error("md5 failed");
  return to_hex(digest, sizeof digest);
}

std::string hmac_sha1_hex(std::string_view key, std::string_view data) {
  unsigned char mac[20];
  const mbedtls_md_info_t* sha1 = mbedtls_md_info_from_type(MBEDTLS_MD_SHA1);
  if (!sha1 || mbedtls_md_hmac(sha1, as_bytes(key), key.size(), as_bytes(data), data.size(), mac) != 0) {
    throw std::runtime_error("hmac-sha1 failed");
  }
  return to_hex(mac, sizeof mac);
}

std::string string_to_sign(std::string_view body_md5, std::string_view date) {
  std::string text = "POST\n";
  text += kBindPath;
  text += '\n';
  text += body_md5;
  text += '\n';
  text += date;
  text += '\n';
  return text;
}

std::string authorization(std::string_view access_key, std::string_view signature) {
  std::string text = "ZEMBRA ";
  text += access_key;
  text += ' ';
  text += signature;
  return text;
}

std::string user_agent() {
#if defined(__aarch64__)
  constexpr const char* kArch = "arm64";
#else
  constexpr const char* kArch = "amd64";
#endif
  return std::string("libglasses/") + GetVersionString() + " os/linux arch/" + kArch;
}

}  // namespace zembra::xr
