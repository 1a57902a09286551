#pragma once
// `WebxrImuUdpListener`: the loopback UDP socket on which the renderer's
// udp pose server sends the WebXR view its head pose, one OpenTrack
// datagram per update.
//
// Thread: the UI thread only.

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include "tl/expected.hpp"
#include "webxr_browser/models/opentrack_pose.hpp"

class QUdpSocket;

namespace kx::webxr {

class WebxrImuUdpListener final : public QObject {
  Q_OBJECT
 public:
  /// quaternion x, y, z, w; position x, y, z; hasPosition; yaw, pitch, roll.
  using PoseCallback = std::function<void(double, double, double, double, double, double, double, bool, double,
                                          double, double)>;

  explicit WebxrImuUdpListener(QObject* parent = nullptr);
  ~WebxrImuUdpListener() override;

  /// Stops a running socket, then binds 127.0.0.1:`port` (address reuse on,
  /// time-to-live 1). Errors: the bind failed (the text says why).
  tl::expected<void, QString> start(PoseCallback onPose, quint16 port);
  void stop();
  bool running() const { return socket_ != nullptr; }
  /// The bound port (useful with port 0).
  quint16 localPort() const;

 private:
  void _handleSocketEvent();

  QUdpSocket* socket_ = nullptr;
  PoseCallback onPose_;
};

}  // namespace kx::webxr
