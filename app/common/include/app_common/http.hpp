#pragma once
// HTTP requests of the control application (analytics, update feed).
//
// Thread: the event loop's thread only.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

#include "app_common/result.hpp"
#include "app_common/task.hpp"

class QNetworkAccessManager;

namespace kx::app {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  HttpHeaders headers;
  QByteArray body;
};

struct HttpResponse {
  int status = 0;
  QByteArray body;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  /// Completes with the answer, whatever its status; fails when no answer
  /// came (network, TLS, time-out).
  virtual Task<Result<HttpResponse>> send(HttpRequest request) = 0;
};

/// Qt Network, with a time-out per request.
class QtHttpClient final : public HttpClient {
 public:
  explicit QtHttpClient(int timeoutMs = 30000);
  ~QtHttpClient() override;
  Task<Result<HttpResponse>> send(HttpRequest request) override;

 private:
  std::unique_ptr<QNetworkAccessManager> manager_;
  int timeoutMs_;
};

}  // namespace kx::app
