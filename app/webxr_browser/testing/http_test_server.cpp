#include "webxr_testing/http_test_server.hpp"

#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QUrl>

namespace kx::webxr::testing {

HttpTestServer::HttpTestServer() {
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
      connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
  });
}

bool HttpTestServer::start() { return server_.listen(QHostAddress::LocalHost, 0); }

void HttpTestServer::route(const QString& path, QByteArray body, QByteArray contentType) {
  routes_[path] = {std::move(contentType), std::move(body)};
}

void HttpTestServer::mount(const QString& prefix, const QString& directory) {
  mounts_[prefix] = QFileInfo(directory).canonicalFilePath();
}

std::optional<std::pair<QByteArray, QByteArray>> HttpTestServer::mountedFile(const QString& path) const {
  for (auto it = mounts_.begin(); it != mounts_.end(); ++it) {
    if (it.value().isEmpty() || !path.startsWith(it.key())) continue;
    const QString file = QFileInfo(it.value() + "/" + path.mid(it.key().size())).canonicalFilePath();
    if (!file.startsWith(it.value() + "/")) return std::nullopt;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString suffix = QFileInfo(file).suffix();
    const QByteArray type = suffix == "js"     ? "text/javascript"
                            : suffix == "html" ? "text/html; charset=utf-8"
                            : suffix == "json" ? "application/json"
                                               : "application/octet-stream";
    return std::pair{type, f.readAll()};
  }
  return std::nullopt;
}

QString HttpTestServer::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

void HttpTestServer::serve(QTcpSocket* socket) {
  QByteArray request = socket->property("request").toByteArray() + socket->readAll();
  socket->setProperty("request", request);
  if (!request.contains("\r\n\r\n")) return;
  const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
  const QString path = line.size() > 1 ? QUrl(QString::fromLatin1(line[1])).path() : QString();
  counts_[path] += 1;
  QByteArray response;
  std::optional<std::pair<QByteArray, QByteArray>> found;
  if (line.value(0) == "GET") {
    if (auto it = routes_.find(path); it != routes_.end())
      found = *it;
    else
      found = mountedFile(path);
  }
  if (found) {
    response = "HTTP/1.1 200 OK\r\nContent-Type: " + found->first + "\r\nCache-Control: no-store\r\nContent-Length: " +
               QByteArray::number(found->second.size()) + "\r\nConnection: close\r\n\r\n" + found->second;
  } else {
    response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  socket->write(response);
  socket->disconnectFromHost();
}

}  // namespace kx::webxr::testing
