#pragma once
// A loopback HTTP/1.1 server for test pages: GET of registered paths and of
// the files in mounted folders, everything else 404. One request per
// connection.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <optional>
#include <utility>

namespace kx::webxr::testing {

class HttpTestServer final : public QObject {
  Q_OBJECT
 public:
  HttpTestServer();
  /// Listens on 127.0.0.1 at a free port.
  bool start();
  void route(const QString& path, QByteArray body, QByteArray contentType = "text/html; charset=utf-8");
  /// Serves the files below `directory` at the paths that start with
  /// `prefix` (which ends in "/"); nothing outside the folder.
  void mount(const QString& prefix, const QString& directory);
  /// "http://127.0.0.1:<port><path>".
  QString url(const QString& path) const;
  int requests(const QString& path) const { return counts_.value(path); }

 private:
  void serve(QTcpSocket* socket);
  /// The mounted file at `path`: its type and contents, or nothing.
  std::optional<std::pair<QByteArray, QByteArray>> mountedFile(const QString& path) const;

  QTcpServer server_;
  QMap<QString, std::pair<QByteArray, QByteArray>> routes_;
  QMap<QString, int> counts_;
  QMap<QString, QString> mounts_;
};

}  // namespace kx::webxr::testing
