#include "ar_bridge/madgwick_mahony.hpp"

#include <cmath>

namespace kx::ar_bridge {
namespace {

double norm(const DVec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
DVec3 scale(const DVec3& v, double s) { return {v.x * s, v.y * s, v.z * s}; }
DVec3 add(const DVec3& a, const DVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
DVec3 cross(const DVec3& a, const DVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

DQuat mul(const DQuat& a, const DQuat& b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
DQuat pure(const DVec3& v) { return {v.x, v.y, v.z, 0.0}; }
DQuat conj(const DQuat& q) { return {-q.x, -q.y, -q.z, q.w}; }

/// q <- normalize(q + qdot * T)
DQuat integrate(const DQuat& q, const DQuat& qdot, double t) {
  DQuat r{q.x + qdot.x * t, q.y + qdot.y * t, q.z + qdot.z * t, q.w + qdot.w * t};
  double n = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w);
  return {r.x / n, r.y / n, r.z / n, r.w / n};
}

std::optional<DVec3> unit(const DVec3& v) {
  double n = norm(v);
  if (!(n > 0.0)) return std::nullopt;
  return scale(v, 1.0 / n);
}

/// Estimated gravity direction.
DVec3 gravity_of(const DQuat& q) {
  return {2.0 * (q.x * q.z - q.w * q.y), 2.0 * (q.w * q.x + q.y * q.z), q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z};
}

/// Reference direction of the field: horizontal part on the first axis.
void field_reference(const DQuat& q, const DVec3& m, double& bx, double& bz) {
  DQuat h = mul(mul(q, pure(m)), conj(q));
  bx = std::sqrt(h.x * h.x + h.y * h.y);
  bz = h.z;
}

DQuat madgwick_rate(const DQuat& q, const DVec3& g, double beta, double sw, double sx, double sy, double sz) {
  DQuat qdot = mul(q, pure(g));
  qdot = {0.5 * qdot.x, 0.5 * qdot.y, 0.5 * qdot.z, 0.5 * qdot.w};
  double n = std::sqrt(sw * sw + sx * sx + sy * sy + sz * sz);
  if (n > 0.0) {
    qdot.w -= beta * sw / n;
    qdot.x -= beta * sx / n;
    qdot.y -= beta * sy / n;
    qdot.z -= beta * sz / n;
  }
  return qdot;
}

DQuat mahony_finish(Mahony& f, const DVec3& g, const DVec3& e) {
  f.e_int = add(f.e_int, scale(e, f.sample_period));
  DVec3 gc = add(add(g, scale(e, f.kp)), scale(f.e_int, f.ki));
  DQuat qdot = mul(f.q, pure(gc));
  qdot = {0.5 * qdot.x, 0.5 * qdot.y, 0.5 * qdot.z, 0.5 * qdot.w};
  f.q = integrate(f.q, qdot, f.sample_period);
  return f.q;
}

}  // namespace

std::optional<DQuat> madgwick_update_imu(Madgwick& f, const DVec3& g, const DVec3& a_raw) {
  auto a = unit(a_raw);
  if (!a) return std::nullopt;
  const auto& [x, y, z, w] = f.q;
  const double f1 = 2.0 * (x * z - w * y) - a->x;
  const double f2 = 2.0 * (w * x + y * z) - a->y;
  const double f3 = 2.0 * (0.5 - x * x - y * y) - a->z;
  const double sw = -2.0 * y * f1 + 2.0 * x * f2;
  const double sx = 2.0 * z * f1 + 2.0 * w * f2 - 4.0 * x * f3;
  const double sy = -2.0 * w * f1 + 2.0 * z * f2 - 4.0 * y * f3;
  const double sz = 2.0 * x * f1 + 2.0 * y * f2;
  f.q = integrate(f.q, madgwick_rate(f.q, g, f.beta, sw, sx, sy, sz), f.sample_period);
  return f.q;
}

std::optional<DQuat> madgwick_update_marg(Madgwick& f, const DVec3& g, const DVec3& a_raw, const DVec3& m_raw) {
  auto a = unit(a_raw);
  if (!a) return std::nullopt;
  auto m = unit(m_raw);
  if (!m) return std::nullopt;
  double bx = 0.0, bz = 0.0;
  field_reference(f.q, *m, bx, bz);
  const auto& [x, y, z, w] = f.q;
  const double f1 = 2.0 * (x * z - w * y) - a->x;
  const double f2 = 2.0 * (w * x + y * z) - a->y;
  const double f3 = 2.0 * (0.5 - x * x - y * y) - a->z;
  const double f4 = 2.0 * bx * (0.5 - y * y - z * z) + 2.0 * bz * (x * z - w * y) - m->x;
  const double f5 = 2.0 * bx * (x * y - w * z) + 2.0 * bz * (w * x + y * z) - m->y;
  const double f6 = 2.0 * bx * (w * y + x * z) + 2.0 * bz * (0.5 - x * x - y * y) - m->z;
  // s = J^T F, J the Jacobian of F over (w, x, y, z) with bx, bz held fixed.
  const double sw = -2.0 * y * f1 + 2.0 * x * f2 + (-2.0 * bz * y) * f4 + (-2.0 * bx * z + 2.0 * bz * x) * f5 +
                    (2.0 * bx * y) * f6;
  const double sx = 2.0 * z * f1 + 2.0 * w * f2 - 4.0 * x * f3 + (2.0 * bz * z) * f4 +
                    (2.0 * bx * y + 2.0 * bz * w) * f5 + (2.0 * bx * z - 4.0 * bz * x) * f6;
  const double sy = -2.0 * w * f1 + 2.0 * z * f2 - 4.0 * y * f3 + (-4.0 * bx * y - 2.0 * bz * w) * f4 +
                    (2.0 * bx * x + 2.0 * bz * z) * f5 + (2.0 * bx * w - 4.0 * bz * y) * f6;
  const double sz = 2.0 * x * f1 + 2.0 * y * f2 + (-4.0 * bx * z + 2.0 * bz * x) * f4 +
                    (-2.0 * bx * w + 2.0 * bz * y) * f5 + (2.0 * bx * x) * f6;
  f.q = integrate(f.q, madgwick_rate(f.q, g, f.beta, sw, sx, sy, sz), f.sample_period);
  return f.q;
}

std::optional<DQuat> mahony_update_imu(Mahony& f, const DVec3& g, const DVec3& a_raw) {
  auto a = unit(a_raw);
  if (!a) return std::nullopt;
  return mahony_finish(f, g, cross(*a, gravity_of(f.q)));
}

std::optional<DQuat> mahony_update_marg(Mahony& f, const DVec3& g, const DVec3& a_raw, const DVec3& m_raw) {
  auto a = unit(a_raw);
  if (!a) return std::nullopt;
  auto m = unit(m_raw);
  if (!m) return std::nullopt;
  double bx = 0.0, bz = 0.0;
  field_reference(f.q, *m, bx, bz);
  const auto& [x, y, z, w] = f.q;
  const DVec3 wv{2.0 * bx * (0.5 - y * y - z * z) + 2.0 * bz * (x * z - w * y),
                 2.0 * bx * (x * y - w * z) + 2.0 * bz * (w * x + y * z),
                 2.0 * bx * (w * y + x * z) + 2.0 * bz * (0.5 - x * x - y * y)};
  const DVec3 e = add(cross(*a, gravity_of(f.q)), cross(*m, wv));
  return mahony_finish(f, g, e);
}

}  // namespace kx::ar_bridge
