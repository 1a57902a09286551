#include "single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/log.hpp"
#include "handover_message.hpp"
#include "platform/paths.hpp"

namespace kx::host {
namespace {

constexpr std::string_view kLog = "kelmoxr::single_instance";
using Clock = std::chrono::steady_clock;

bool tryLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

enum class Attempt { Delivered, NoServer, NoAnswer };

/// One connection attempt: send the request and wait for the answer.
Attempt tryHandOver(const std::string& socketPath, const std::string& request, Clock::time_point deadline) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPath));
  if (!socket.waitForConnected(remainingMs(deadline))) return Attempt::NoServer;
  socket.write(request.data(), static_cast<qint64>(request.size()));
  QByteArray answer;
  while (answer.size() < static_cast<qsizetype>(kHandoverAck.size())) {
    if (socket.bytesAvailable() == 0) {
      // The write is done by the same waits; a peer that has gone away ends
      // the wait at once.
      if (socket.bytesToWrite() > 0) socket.waitForBytesWritten(remainingMs(deadline));
      if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remainingMs(deadline))) return Attempt::NoAnswer;
    }
    answer += socket.read(static_cast<qint64>(kHandoverAck.size()) - answer.size());
  }
  return answer == QByteArray(kHandoverAck.data(), static_cast<qsizetype>(kHandoverAck.size())) ? Attempt::Delivered
                                                                                            : Attempt::NoAnswer;
}

std::optional<uid_t> peerUid(QLocalSocket* socket) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return std::nullopt;
  return cred.uid;
}

}  // namespace

tl::expected<InstancePaths, std::string> instancePaths() {
  auto dir = platform::runtime_dir();
  if (!dir) return tl::unexpected(std::string("XDG_RUNTIME_DIR is not set to an absolute path"));
  return InstancePaths{(*dir / "kelmoxr-host.sock").string(), (*dir / "kelmoxr-host.lock").string()};
}

InstanceLock& InstanceLock::operator=(InstanceLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

tl::expected<InstanceClaim, std::string> claimInstance(const InstancePaths& paths, const std::vector<std::string>& args,
                                                       std::chrono::milliseconds timeout) {
  int fd = ::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return tl::unexpected(fmt::format("cannot open {}: {}", paths.lock, std::strerror(errno)));
  InstanceLock lock(fd);
  InstanceClaim claim;
  if (tryLock(fd)) {
    claim.lock = std::move(lock);
    return claim;
  }

  const std::string request = encodeHandover(args);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    switch (tryHandOver(paths.socket, request, deadline)) {
      case Attempt::Delivered:
        claim.handedOver = true;
        return claim;
      case Attempt::NoAnswer:
        KX_WARN(kLog, "the running instance did not take the launch over within {} ms; starting a new instance",
                timeout.count());
        claim.tookOver = true;
        return claim;
      case Attempt::NoServer:
        break;
    }
    // No socket yet: the instance holding the lock is still starting, or has
    // just ended.
    if (tryLock(fd)) {
      claim.lock = std::move(lock);
      return claim;
    }
    if (Clock::now() >= deadline) {
      KX_WARN(kLog, "the instance holding {} opened no socket within {} ms; starting a new instance", paths.lock,
              timeout.count());
      claim.tookOver = true;
      return claim;
    }
    QThread::msleep(50);
  }
}

tl::expected<std::unique_ptr<InstanceServer>, std::string> InstanceServer::listen(const std::string& socketPath) {
  const QString name = QString::fromStdString(socketPath);
  // Whoever made the file before is gone (we hold the lock) or did not
  // answer (we take its name over).
  QLocalServer::removeServer(name);
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name))
    return tl::unexpected(fmt::format("cannot listen on {}: {}", socketPath, server->errorString().toStdString()));
  struct stat st {};
  if (::lstat(socketPath.c_str(), &st) != 0)
    return tl::unexpected(fmt::format("cannot read {}: {}", socketPath, std::strerror(errno)));
  std::unique_ptr<InstanceServer> self(new InstanceServer(socketPath, st.st_ino));
  self->server_ = std::move(server);
  connect(self->server_.get(), &QLocalServer::newConnection, self.get(), &InstanceServer::accept);
  return self;
}

InstanceServer::InstanceServer(std::string path, ino_t inode) : path_(std::move(path)), inode_(inode) {}

InstanceServer::~InstanceServer() {
  if (server_ && !ownsSocketFile()) {
    // QLocalServer removes the file by its name when it closes; the name now
    // belongs to the instance that took it over, so the server is left open
    // until the process ends.
    (void)server_.release();
  }
}

bool InstanceServer::ownsSocketFile() const {
  struct stat st {};
  return ::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_;
}

void InstanceServer::accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    auto uid = peerUid(socket);
    if (!uid || *uid != ::getuid()) {
      KX_WARN(kLog, "refused a hand-over from another user (uid {})", uid ? static_cast<long>(*uid) : -1L);
      socket->abort();
      socket->deleteLater();
      continue;
    }
    if (connections_ >= kMaxConnections) {
      KX_WARN(kLog, "refused a hand-over: {} are being served already", connections_);
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++connections_;
    connect(socket, &QObject::destroyed, this, [this] { --connections_; });
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] {
      KX_WARN(kLog, "dropped a hand-over connection that sent no whole message");
      socket->abort();
      socket->deleteLater();
    });
    timer->start(kReadTimeout);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    readFrom(socket);
  }
}

void InstanceServer::readFrom(QLocalSocket* socket) {
  auto buffer = socket->property("kx_buffer").toByteArray();
  buffer += socket->readAll();
  if (buffer.isEmpty()) return;
  auto decoded =
      decodeHandover({reinterpret_cast<const std::uint8_t*>(buffer.constData()), static_cast<std::size_t>(buffer.size())});
  if (std::holds_alternative<HandoverNeedMore>(decoded)) {
    socket->setProperty("kx_buffer", buffer);
    return;
  }
  socket->setProperty("kx_buffer", QByteArray());
  if (const auto* error = std::get_if<HandoverError>(&decoded)) {
    KX_WARN(kLog, "dropped a hand-over connection: {}", error->text);
    socket->abort();
    socket->deleteLater();
    return;
  }
  const auto& request = std::get<HandoverRequest>(decoded);
  socket->write(kHandoverAck.data(), static_cast<qint64>(kHandoverAck.size()));
  socket->flush();
  socket->disconnectFromServer();
  QStringList args;
  for (const auto& a : request.args) args.push_back(QString::fromStdString(a));
  emit handedOver(args);
}

}  // namespace kx::host
