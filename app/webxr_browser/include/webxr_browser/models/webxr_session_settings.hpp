#pragma once
// `WebxrSessionSettings`: the view settings the browser gives immersive
// pages. The record keeps stored values as they are; only the clamped
// values are shown and sent.

#include <QString>

#include <optional>

#include "common_qor/json/value.hpp"

namespace kx::webxr {

struct WebxrSessionSettings {
  double fov = 90.0;
  bool stereoEnabled = false;
  bool passthroughEnabled = false;
  double passthroughFov = 90.0;

  friend bool operator==(const WebxrSessionSettings&, const WebxrSessionSettings&) = default;

  /// `fov` limited to 30..120 degrees.
  double clampedFov() const;
  /// `passthroughFov` limited to 45..170 degrees.
  double clampedPassthroughFov() const;

  struct Changes {
    std::optional<double> fov;
    std::optional<bool> stereoEnabled;
    std::optional<bool> passthroughEnabled;
    std::optional<double> passthroughFov;
  };
  WebxrSessionSettings copyWith(const Changes& c) const;

  /// {"fov", "stereoEnabled", "passthroughEnabled", "passthroughFov"}; the
  /// two angles always written as reals.
  json::Value toJson() const;
  QString toJsonString() const;
  /// Member by member: a number (or a boolean) of the right kind is taken,
  /// anything else gives that member's default.
  static WebxrSessionSettings fromJson(const json::Value& object);
  /// None when the text is not JSON or not a JSON object.
  static std::optional<WebxrSessionSettings> fromJsonString(const QString& text);
};

}  // namespace kx::webxr
