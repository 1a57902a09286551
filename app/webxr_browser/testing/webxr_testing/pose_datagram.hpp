#pragma once
// What the renderer's OpenTrack output sends: six little-endian doubles
// (x, y, z in centimetres, yaw, pitch, roll in degrees), written byte by byte.

#include <QByteArray>

#include <array>

namespace kx::webxr::testing {

QByteArray poseDatagram(const std::array<double, 6>& values);

}  // namespace kx::webxr::testing
