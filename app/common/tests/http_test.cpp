// The HTTP client against a local server.

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include "app_common/http.hpp"
#include "app_testing.hpp"

namespace kx::app {
namespace {

using namespace test;

TEST(QtHttpClient, PostsAndReadsTheAnswer) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QByteArray request;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    auto* socket = server.nextPendingConnection();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
      request += socket->readAll();
      if (!request.contains("\r\n\r\n") || !request.endsWith("{\"a\":1}")) return;
      socket->write("HTTP/1.1 201 Created\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
      socket->disconnectFromHost();
    });
  });
  QtHttpClient http;
  HttpRequest r;
  r.method = "POST";
  r.url = QUrl("http://127.0.0.1:" + QString::number(server.serverPort()) + "/mp/collect?x=1");
  r.headers = {{"Content-Type", "application/json"}};
  r.body = "{\"a\":1}";
  auto sent = http.send(r);
  ASSERT_TRUE(waitFor([&] { return sent.done(); }));
  ASSERT_TRUE(*sent.peek()) << sent.peek()->error().text().toStdString();
  EXPECT_EQ((*sent.peek())->status, 201);
  EXPECT_EQ((*sent.peek())->body, "ok");
  EXPECT_TRUE(request.startsWith("POST /mp/collect?x=1 HTTP/1.1\r\n"));
  EXPECT_TRUE(request.contains("Content-Type: application/json"));
}

TEST(QtHttpClient, NoAnswerIsAnError) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  auto port = closed.serverPort();
  closed.close();
  QtHttpClient http;
  HttpRequest r;
  r.url = QUrl("http://127.0.0.1:" + QString::number(port) + "/");
  auto sent = http.send(r);
  ASSERT_TRUE(waitFor([&] { return sent.done(); }));
  EXPECT_FALSE(*sent.peek());
  EXPECT_EQ(ExternalWaits::count(), 0);
}

}  // namespace
}  // namespace kx::app
