#include "webxr_browser/webxr_imu_udp_listener.hpp"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <netinet/in.h>
#include <sys/socket.h>

#include "base/log.hpp"

namespace kx::webxr {
namespace {
constexpr const char* kLog = "kelmoxr::webxr_browser::imu_udp";
}

WebxrImuUdpListener::WebxrImuUdpListener(QObject* parent) : QObject(parent) {}

WebxrImuUdpListener::~WebxrImuUdpListener() { stop(); }

tl::expected<void, QString> WebxrImuUdpListener::start(PoseCallback onPose, quint16 port) {
  stop();
  onPose_ = std::move(onPose);
  auto* socket = new QUdpSocket(this);
  // Address reuse without port sharing: QUdpSocket::ShareAddress maps to
  // SO_REUSEADDR on Linux.
  if (!socket->bind(QHostAddress::LocalHost, port, QUdpSocket::ShareAddress)) {
    const QString error = socket->errorString();
    delete socket;
    onPose_ = nullptr;
    return tl::unexpected(error);
  }
  const int ttl = 1;
  ::setsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
  socket_ = socket;
  connect(socket_, &QUdpSocket::readyRead, this, &WebxrImuUdpListener::_handleSocketEvent);
  return {};
}

void WebxrImuUdpListener::stop() {
  if (socket_) {
    socket_->disconnect(this);
    socket_->close();
    socket_->deleteLater();
    socket_ = nullptr;
  }
  onPose_ = nullptr;
}

quint16 WebxrImuUdpListener::localPort() const { return socket_ ? socket_->localPort() : 0; }

void WebxrImuUdpListener::_handleSocketEvent() {
  // Drain what is there; each datagram is one pose.
  while (socket_ && socket_->hasPendingDatagrams()) {
    const QNetworkDatagram d = socket_->receiveDatagram(512);
    if (!d.isValid()) break;
    const auto pose = OpenTrackPose::parse(d.data());
    if (!pose) {
      KX_DEBUG(kLog, "Dropped a datagram that is no pose ({} bytes)", d.data().size());
      continue;
    }
    if (!onPose_) continue;
    const auto& q = pose->orientation;
    onPose_(q[0], q[1], q[2], q[3], pose->x, pose->y, pose->z, pose->hasPosition(), pose->yaw, pose->pitch,
            pose->roll);
  }
}

}  // namespace kx::webxr
