#include "stat_transport.hpp"

#include <httplib.h>
#include <mbedtls/x509_crt.h>
#include <openssl/x509.h>

#include "log.hpp"
#include "stat_report.hpp"

namespace zembra::xr {
namespace {

// The bundle is parsed by mbedtls; every certificate it accepts becomes a
// trust anchor of the OpenSSL store that the HTTP client verifies with.
// Null when the bundle holds no usable certificate.
X509_STORE* load_trust_store(const std::string& path) {
  mbedtls_x509_crt chain;
  mbedtls_x509_crt_init(&chain);
  const int parsed = mbedtls_x509_crt_parse_file(&chain, path.c_str());
  X509_STORE* store = nullptr;
  int anchors = 0;
  if (parsed >= 0) {
    store = X509_STORE_new();
    for (const mbedtls_x509_crt* crt = &chain; store && crt && crt->raw.p; crt = crt->next) {
      const unsigned char* der = crt->raw.p;
      X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(crt->raw.len));
      if (!x509) continue;
      if (X509_STORE_add_cert(store, x509) == 1) ++anchors;
      X509_free(x509);
    }
  }
  mbedtls_x509_crt_free(&chain);
  if (anchors == 0) {
    GLOG_E("StatReporter: no usable CA certificate in %s (parse result %d)", path.c_str(), parsed);
    if (store) X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

}  // namespace

StatResponse post_bind_report(const StatSettings& settings, const StatRequest& request) {
  StatResponse response;
  X509_STORE* store = load_trust_store(settings.ca_bundle);
  if (!store) {
    response.error = static_cast<int>(httplib::Error::SSLLoadingCerts);
    return response;
  }
  httplib::SSLClient client(settings.host, settings.port);
  client.set_ca_cert_store(store);  // the client owns the store from here
  client.enable_server_certificate_verification(true);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(10, 0);

  httplib::Request req;
  req.method = "POST";
  req.path = kBindPath;
  req.headers = {{"Date", request.date}, {"Authorization", request.authorization}, {"User-Agent", user_agent()},
                 {"Content-Type", "application/json"}};
  req.body = request.body;
  std::size_t received = 0;
  req.content_receiver = [&response, &received](const char* data, std::size_t length, std::uint64_t,
                                                std::uint64_t) {
    received += length;
    if (received > 16 * kMaxResponseBody) return false;  // a runaway answer is cut off
    const std::size_t room = kMaxResponseBody - std::min(kMaxResponseBody, response.body.size());
    response.body.append(data, std::min(room, length));
    return true;
  };
  httplib::Response res;
  httplib::Error error = httplib::Error::Success;
  if (client.send(req, res, error)) {
    response.status = res.status;
  } else {
    response.error = static_cast<int>(error);
    response.body.clear();
  }
  return response;
}

}  // namespace zembra::xr
