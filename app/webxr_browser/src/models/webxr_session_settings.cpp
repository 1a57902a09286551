#include "webxr_browser/models/webxr_session_settings.hpp"

#include <algorithm>
#include <cmath>

#include "common_qor/json/json.hpp"

namespace kx::webxr {
namespace {

double clampAngle(double v, double lo, double hi) {
  if (std::isnan(v)) return lo;
  return std::clamp(v, lo, hi);
}

double readReal(const json::Value& object, const char* key, double fallback) {
  const json::Value* v = object.find(key);
  if (!v || !v->is_number()) return fallback;
  return v->as_f64().value_or(fallback);
}

bool readFlag(const json::Value& object, const char* key) {
  const json::Value* v = object.find(key);
  if (!v) return false;
  return v->as_bool().value_or(false);
}

}  // namespace

double WebxrSessionSettings::clampedFov() const { return clampAngle(fov, 30.0, 120.0); }
double WebxrSessionSettings::clampedPassthroughFov() const { return clampAngle(passthroughFov, 45.0, 170.0); }

WebxrSessionSettings WebxrSessionSettings::copyWith(const Changes& c) const {
  WebxrSessionSettings out = *this;
  if (c.fov) out.fov = *c.fov;
  if (c.stereoEnabled) out.stereoEnabled = *c.stereoEnabled;
  if (c.passthroughEnabled) out.passthroughEnabled = *c.passthroughEnabled;
  if (c.passthroughFov) out.passthroughFov = *c.passthroughFov;
  return out;
}

json::Value WebxrSessionSettings::toJson() const {
  json::Value out = json::Value::object();
  out.set("fov", fov);
  out.set("stereoEnabled", stereoEnabled);
  out.set("passthroughEnabled", passthroughEnabled);
  out.set("passthroughFov", passthroughFov);
  return out;
}

QString WebxrSessionSettings::toJsonString() const { return QString::fromStdString(json::to_string(toJson())); }

WebxrSessionSettings WebxrSessionSettings::fromJson(const json::Value& object) {
  WebxrSessionSettings out;
  out.fov = readReal(object, "fov", 90.0);
  out.stereoEnabled = readFlag(object, "stereoEnabled");
  out.passthroughEnabled = readFlag(object, "passthroughEnabled");
  out.passthroughFov = readReal(object, "passthroughFov", 90.0);
  return out;
}

std::optional<WebxrSessionSettings> WebxrSessionSettings::fromJsonString(const QString& text) {
  auto v = json::from_str<json::Value>(text.toStdString());
  if (!v || !v->is_object()) return std::nullopt;
  return fromJson(*v);
}

}  // namespace kx::webxr
