#pragma once
// What the renderer's OpenTrack output sends: six little-endian doubles
// (x, y, z, yaw, pitch, roll); and a free loopback UDP port to send them to.

#include <QByteArray>
#include <QHostAddress>
#include <QUdpSocket>

#include <array>
#include <bit>
#include <cstdint>

namespace kx::webxr_view::testing {

inline QByteArray poseDatagram(std::array<double, 6> v) {
  QByteArray out;
  for (double d : v) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i) out.append(static_cast<char>((bits >> (8 * i)) & 0xff));
  }
  return out;
}

inline QByteArray yawDatagram(double yaw) { return poseDatagram({0, 0, 0, yaw, 0, 0}); }

inline quint16 freeUdpPort() {
  QUdpSocket probe;
  probe.bind(QHostAddress::LocalHost, 0);
  return probe.localPort();
}

}  // namespace kx::webxr_view::testing
