#pragma once
// What the renderer's OpenTrack output sends, a datagram of a yaw alone, and
// a free loopback UDP port to send them to.

#include <QByteArray>
#include <QHostAddress>
#include <QUdpSocket>

#include "webxr_testing/pose_datagram.hpp"

namespace kx::webxr_view::testing {

using webxr::testing::poseDatagram;

inline QByteArray yawDatagram(double yaw) { return poseDatagram({0, 0, 0, yaw, 0, 0}); }

inline quint16 freeUdpPort() {
  QUdpSocket probe;
  probe.bind(QHostAddress::LocalHost, 0);
  return probe.localPort();
}

}  // namespace kx::webxr_view::testing
