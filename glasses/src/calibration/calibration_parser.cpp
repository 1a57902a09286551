#include "calibration_parser.hpp"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <string>

#include "calibration_generated.h"
#include "log.hpp"

namespace zembra::xr::calibration {
namespace {

template <std::size_t N>
bool read_floats(const YAML::Node& node, std::array<float, N>& out) {
  if (!node.IsDefined() || !node.IsSequence() || node.size() != N) return false;
  for (std::size_t i = 0; i < N; ++i) out[i] = node[i].as<float>();
  return true;
}

}  // namespace

void transform_to_pose(const float* m, float out[7]) {
  auto r = [m](int row, int col) { return static_cast<double>(m[4 * row + col]); };
  double q[3] = {};
  double w = 0.0;
  const double trace = r(0, 0) + r(1, 1) + r(2, 2);
  if (trace > 0.0) {
    const double s = std::sqrt(trace + 1.0);
    w = s / 2.0;
    q[0] = (r(2, 1) - r(1, 2)) * 0.5 / s;
    q[1] = (r(0, 2) - r(2, 0)) * 0.5 / s;
    q[2] = (r(1, 0) - r(0, 1)) * 0.5 / s;
  } else {
    int i = 0;
    if (r(1, 1) > r(0, 0)) i = 1;
    if (r(2, 2) > r(i, i)) i = 2;
    const int j = (i + 1) % 3;
    const int k = (i + 2) % 3;
    const double s = std::sqrt(r(i, i) - r(j, j) - r(k, k) + 1.0);
    q[i] = s / 2.0;
    const double f = 0.5 / s;
    w = (r(k, j) - r(j, k)) * f;
    q[j] = (r(j, i) + r(i, j)) * f;
    q[k] = (r(k, i) + r(i, k)) * f;
  }
  const double n = std::sqrt(w * w + q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
  if (n > 0.0) {
    w /= n;
    for (double& c : q) c /= n;
  }
  out[0] = static_cast<float>(w);
  out[1] = static_cast<float>(q[0]);
  out[2] = static_cast<float>(q[1]);
  out[3] = static_cast<float>(q[2]);
  out[4] = m[3];
  out[5] = m[7];
  out[6] = m[11];
}

bool YamlCalibrationParser::Parse(const std::uint8_t* data, std::uint32_t length, CalibrationParams& out) {
  if (!data || length == 0) {
    GLOG_E("YamlCalibrationParser::Parse: invalid input buffer");
    return false;
  }
  try {
    const YAML::Node root = YAML::Load(std::string(reinterpret_cast<const char*>(data), length));
    const YAML::Node opt = root["OptData"];
    if (!opt.IsDefined()) {
      GLOG_E("YamlCalibrationParser::Parse: missing OptData node");
      return false;
    }
    const YAML::Node display = opt["display"];
    if (!display.IsDefined()) {
      GLOG_E("YamlCalibrationParser::Parse: missing OptData.display node");
      return false;
    }
    if (!read_floats(display["frustum_left"], out.frustum_left)) {
      GLOG_E("YamlCalibrationParser::Parse: failed to parse OptData.display.frustum_left");
      return false;
    }
    if (!read_floats(display["frustum_right"], out.frustum_right)) {
      GLOG_E("YamlCalibrationParser::Parse: failed to parse OptData.display.frustum_right");
      return false;
    }
    std::array<float, 16> left{};
    std::array<float, 16> right{};
    if (!read_floats(display["T_left_imu"], left)) {
      GLOG_E("YamlCalibrationParser::Parse: failed to parse OptData.display.T_left_imu");
      return false;
    }
    if (!read_floats(display["T_right_imu"], right)) {
      GLOG_E("YamlCalibrationParser::Parse: failed to parse OptData.display.T_right_imu");
      return false;
    }
    transform_to_pose(left.data(), out.T_left_imu.data());
    transform_to_pose(right.data(), out.T_right_imu.data());
    if (!read_floats(root["Imu.acc_bias"], out.acc_bias)) {
      GLOG_E("YamlCalibrationParser::Parse: failed to parse Imu.acc_bias");
      return false;
    }
    if (!read_floats(root["Imu.gyro_bias"], out.gyro_bias)) {
      GLOG_E("YamlCalibrationParser::Parse: failed to parse Imu.gyro_bias");
      return false;
    }
    return true;
  } catch (const YAML::Exception& e) {
    GLOG_E("YamlCalibrationParser::Parse: exception: %s", e.what());
    return false;
  } catch (...) {
    GLOG_E("YamlCalibrationParser::Parse: unknown exception");
    return false;
  }
}

namespace {

// Fills a frustum from the display size and an inner boundary of 4 floats.
bool frustum_from_boundary(float w, float h, const flatbuffers::Vector<float>* boundary, std::array<float, 6>& out) {
  if (!boundary || boundary->size() != 4) return false;
  const float e0 = boundary->Get(0), e1 = boundary->Get(1), e2 = boundary->Get(2), e3 = boundary->Get(3);
  const float sx = w / (e1 - e0);
  const float sy = h / (e3 - e2);
  const float hw = (w * 0.05f) / sx;
  const float hh = (h * 0.05f) / sy;
  const float cx = (1.0f - (2.0f / w) * ((-0.5f - e0 * sx) + 0.5f)) * hw;
  const float cy = ((2.0f / h) * ((-0.5f - e2 * sy) + 0.5f) - 1.0f) * hh;
  const std::array<float, 6> frustum{(cx - hw) * 0.5f, (cx + hw) * 0.5f, (cy - hh) * 0.5f, (cy + hh) * 0.5f,
                                     0.05f, 100.0f};
  // A degenerate boundary (or a zero display size) divides by zero.
  for (float v : frustum) {
    if (!std::isfinite(v)) return false;
  }
  out = frustum;
  return true;
}

void copy_pose(const fb::Quat4* rotation, const fb::Vec3* translation, std::array<float, 7>& out) {
  if (!rotation || !translation) return;
  out = {rotation->w(), rotation->x(), rotation->y(), rotation->z(),
         translation->x(), translation->y(), translation->z()};
}

}  // namespace

bool FlatbufferCalibrationParser::Parse(const std::uint8_t* data, std::uint32_t length, CalibrationParams& out) {
  if (!data || length == 0) {
    GLOG_E("FlatbufferCalibrationParser::Parse: invalid input buffer");
    return false;
  }
  const fb::CalibrationMessage* message = flatbuffers::GetRoot<fb::CalibrationMessage>(data);
  if (const fb::OpticalParams* optical = message->optical()) {
    copy_pose(optical->left_rotation(), optical->left_translation(), out.T_left_imu);
    copy_pose(optical->right_rotation(), optical->right_translation(), out.T_right_imu);
    const auto w = static_cast<float>(optical->width());
    const auto h = static_cast<float>(optical->height());
    if (!frustum_from_boundary(w, h, optical->inner_boundary_left(), out.frustum_left)) {
      GLOG_E("FlatbufferCalibrationParser::Parse: inner_boundary_left missing or wrong size");
    }
    if (!frustum_from_boundary(w, h, optical->inner_boundary_right(), out.frustum_right)) {
      GLOG_E("FlatbufferCalibrationParser::Parse: inner_boundary_right missing or wrong size");
    }
  }
  if (const fb::ImuCalibration* imu = message->imu_calibration()) {
    if (const fb::Vec3* acc = imu->acc_bias()) out.acc_bias = {acc->x(), acc->y(), acc->z()};
    if (const fb::Vec3* gyr = imu->gyr_bias()) out.gyro_bias = {gyr->x(), gyr->y(), gyr->z()};
  }
  return true;
}

}  // namespace zembra::xr::calibration
