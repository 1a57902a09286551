#include "app_common/http.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace kx::app {

QtHttpClient::QtHttpClient(int timeoutMs) : manager_(std::make_unique<QNetworkAccessManager>()), timeoutMs_(timeoutMs) {}

QtHttpClient::~QtHttpClient() = default;

Task<Result<HttpResponse>> QtHttpClient::send(HttpRequest request) {
  QNetworkRequest r(request.url);
  r.setTransferTimeout(timeoutMs_);
  for (const auto& [name, value] : request.headers) r.setRawHeader(name, value);
  QNetworkReply* reply = manager_->sendCustomRequest(r, request.method, request.body);
  Completer<Result<HttpResponse>> done;
  QObject::connect(reply, &QNetworkReply::finished, [reply, done]() mutable {
    reply->deleteLater();
    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
      done.complete(fail(reply->errorString()));
      return;
    }
    done.complete(HttpResponse{status.toInt(), reply->readAll()});
  });
  co_return co_await external(done.task());
}

}  // namespace kx::app
