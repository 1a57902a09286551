// The file download dialog against a loopback HTTP server: the choice, the
// progress, a file already in place, and answers that must not be saved.

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include "app_testing.hpp"
#include "app_views/file_download_dialog.hpp"

namespace kx::app {
namespace {

using test::waitFor;

/// Answers GET requests by path; an answer can stop after its first bytes
/// until the test lets it go on.
class LoopbackHttpServer {
 public:
  struct Answer {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    bool contentLength = true;
    /// Bytes of the body sent before waiting for resume(); -1: all at once.
    qsizetype pauseAfter = -1;
  };

  LoopbackHttpServer() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (auto* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRequest(socket); });
      }
    });
  }

  QString url(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path); }
  void resume() {
    if (!paused_) return;
    paused_->write(rest_);
    paused_->disconnectFromHost();
    paused_ = nullptr;
  }

  std::map<QByteArray, Answer> answers;
  QList<QByteArray> requests;

 private:
  void onRequest(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    QByteArray path = buffer.split(' ').value(1);
    buffers_.erase(socket);
    requests.push_back(path);
    Answer a = answers.count(path) ? answers[path] : Answer{404, "Not Found", "<html>missing</html>"};
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " " + a.reason + "\r\n";
    if (a.contentLength) head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (a.pauseAfter >= 0) {
      socket->write(a.body.left(a.pauseAfter));
      socket->flush();
      rest_ = a.body.mid(a.pauseAfter);
      paused_ = socket;
      return;
    }
    socket->write(a.body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> buffers_;
  QPointer<QTcpSocket> paused_;
  QByteArray rest_;
};

QString sha256(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Download : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto* w : QApplication::topLevelWidgets())
      if (qobject_cast<QDialog*>(w)) delete w;
  }

  DownloadItem item(const QString& path, const QString& title = "Stable Release: v1") {
    return DownloadItem{path.isEmpty() ? QString() : server.url(path), "VRto3D.zip", folder.path() + "/drivers", title,
                        "Release Date: 2025-03-01", std::nullopt};
  }
  QString target() const { return folder.path() + "/drivers/VRto3D.zip"; }
  /// The files in the destination folder.
  QStringList files() const { return QDir(folder.path() + "/drivers").entryList(QDir::Files | QDir::Hidden); }

  FileDownloadDialog* shownDialog() {
    for (auto* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<FileDownloadDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
  }

  LoopbackHttpServer server;
  QTemporaryDir folder;
};

TEST_F(Download, AnEmptyListOffersNothingToDownload) {
  auto result = FileDownloadDialog::present(nullptr, {});
  auto* d = shownDialog();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->titleLabel()->text(), "Download File");
  EXPECT_TRUE(d->entries().isEmpty());
  d->downloadButton()->click();
  EXPECT_FALSE(d->downloading());
  EXPECT_EQ(d->titleLabel()->text(), "Download File");
  d->cancelButton()->click();
  ASSERT_TRUE(waitFor([&] { return result.done(); }));
  EXPECT_EQ(*result.peek(), std::nullopt);
  EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(Download, TheChosenEntryIsDownloadedWithItsProgress) {
  QByteArray zip(1000, 'z');
  server.answers["/stable.zip"] = {200, "OK", QByteArray(10, 's')};
  server.answers["/pre.zip"] = {200, "OK", zip, true, 250};
  auto result = FileDownloadDialog::present(nullptr, {item("/stable.zip"), item("/pre.zip", "Pre-Release: v2")});
  auto* d = shownDialog();
  ASSERT_TRUE(d);
  ASSERT_EQ(d->entries().size(), 2);
  EXPECT_TRUE(d->entries()[0]->isChecked());  // the first entry is chosen at first
  d->entries()[1]->click();
  EXPECT_TRUE(d->entries()[1]->isChecked());
  EXPECT_EQ(d->selectedItem()->title, "Pre-Release: v2");

  d->downloadButton()->click();
  EXPECT_EQ(d->titleLabel()->text(), "Downloading");
  ASSERT_TRUE(waitFor([&] { return d->percentLabel()->text() == "25%"; }));
  EXPECT_FALSE(QFileInfo::exists(target()));  // nothing in place before the end
  server.resume();
  ASSERT_TRUE(waitFor([&] { return result.done(); }));
  EXPECT_EQ(*result.peek(), zip);
  EXPECT_EQ(readFile(target()), zip);
  EXPECT_EQ(files(), QStringList{"VRto3D.zip"});
  EXPECT_EQ(server.requests, QList<QByteArray>{"/pre.zip"});
}

TEST_F(Download, WithoutContentLengthTheFirstChunkIsAll) {
  server.answers["/file.zip"] = {200, "OK", QByteArray(600, 'x'), false, 200};
  auto result = FileDownloadDialog::present(nullptr, {item("/file.zip")});
  auto* d = shownDialog();
  ASSERT_TRUE(d);
  d->downloadButton()->click();
  ASSERT_TRUE(waitFor([&] { return d->percentLabel()->text() == "100%"; }));
  EXPECT_TRUE(d->downloading());
  server.resume();
  ASSERT_TRUE(waitFor([&] { return result.done(); }));
  EXPECT_EQ(result.peek()->value_or(QByteArray()).size(), 600);
}

TEST_F(Download, AFileInPlaceIsUsedOnlyWhenItsChecksumConfirmsIt) {
  QByteArray kept = "kept archive", fresh = "fresh archive";
  server.answers["/file.zip"] = {200, "OK", fresh};
  ASSERT_TRUE(QDir().mkpath(folder.path() + "/drivers"));
  auto place = [&](const QByteArray& bytes) {
    QFile f(target());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  };

  // Confirmed: no request, the file's content is the result.
  place(kept);
  auto confirmed = item("/file.zip");
  confirmed.sha256 = "sha256:" + sha256(kept).toUpper();
  auto r1 = downloadItem(confirmed, {});
  ASSERT_TRUE(waitFor([&] { return r1.done(); }));
  EXPECT_EQ(**r1.peek(), kept);
  EXPECT_TRUE(server.requests.isEmpty());

  // No checksum to confirm it: downloaded afresh and replaced.
  auto r2 = downloadItem(item("/file.zip"), {});
  ASSERT_TRUE(waitFor([&] { return r2.done(); }));
  EXPECT_EQ(**r2.peek(), fresh);
  EXPECT_EQ(readFile(target()), fresh);

  // A file that does not match is replaced by one that does.
  place("truncated");
  auto checked = item("/file.zip");
  checked.sha256 = sha256(fresh);
  auto r3 = downloadItem(checked, {});
  ASSERT_TRUE(waitFor([&] { return r3.done(); }));
  EXPECT_EQ(**r3.peek(), fresh);
  EXPECT_EQ(server.requests.size(), 2);

  // A download that does not match its checksum is not saved.
  place(kept);
  checked.sha256 = sha256("something else");
  auto r4 = downloadItem(checked, {});
  ASSERT_TRUE(waitFor([&] { return r4.done(); }));
  ASSERT_FALSE(*r4.peek());
  EXPECT_EQ(r4.peek()->error().text(), "The downloaded file does not match its checksum");
  EXPECT_EQ(readFile(target()), kept);
  EXPECT_EQ(files(), QStringList{"VRto3D.zip"});
}

TEST_F(Download, FailuresSaveNothingAndReturnToTheChoice) {
  struct Case {
    const char* name;
    QString path;
    QString error;
  };
  server.answers["/gone.zip"] = {404, "Not Found", "<html>Not Found</html>"};
  const Case cases[] = {
      {"error status", "/gone.zip", "Download failed: HTTP 404 Not Found"},
      {"no address", "", "There is no file to download for VRto3D.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = FileDownloadDialog::present(nullptr, {item(c.path)});
    auto* d = shownDialog();
    ASSERT_TRUE(d);
    d->downloadButton()->click();
    ASSERT_TRUE(waitFor([&] { return !d->downloading(); }));
    EXPECT_EQ(d->titleLabel()->text(), "Download File");
    EXPECT_EQ(d->errorText(), c.error);
    auto* error = d->findChild<QLabel*>("error");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), c.error);
    EXPECT_TRUE(files().isEmpty());
    d->cancelButton()->click();
    ASSERT_TRUE(waitFor([&] { return result.done(); }));
    EXPECT_EQ(*result.peek(), std::nullopt);
  }

  // An older file stays as it was when the new download fails.
  ASSERT_TRUE(QDir().mkpath(folder.path() + "/drivers"));
  {
    QFile f(target());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("older");
  }
  auto r = downloadItem(item("/gone.zip"), {});
  ASSERT_TRUE(waitFor([&] { return r.done(); }));
  EXPECT_FALSE(*r.peek());
  EXPECT_EQ(readFile(target()), "older");
  EXPECT_EQ(files(), QStringList{"VRto3D.zip"});
}

TEST_F(Download, ADismissedDialogStillSavesItsFile) {
  server.answers["/file.zip"] = {200, "OK", QByteArray(300, 'd'), true, 100};
  auto result = FileDownloadDialog::present(nullptr, {item("/file.zip")});
  auto* d = shownDialog();
  ASSERT_TRUE(d);
  d->downloadButton()->click();
  ASSERT_TRUE(waitFor([&] { return d->percentLabel()->text() == "33%"; }));
  d->reject();
  ASSERT_TRUE(waitFor([&] { return result.done(); }));
  EXPECT_EQ(*result.peek(), std::nullopt);
  server.resume();
  ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(target()); }));
  EXPECT_EQ(readFile(target()).size(), 300);
}

}  // namespace
}  // namespace kx::app
