#include "webxr_browser/webxr_controller_callbacks.hpp"

#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx::webxr::PlayModeInput {
namespace {

bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<PlayModeInputEvent> _parseEvent(const QVariant& event) {
  if (event.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = event.toMap();
  const QVariant type = map.value(QStringLiteral("type"));
  if (type.isValid() && type.typeId() != QMetaType::QString) return std::nullopt;
  const QString name = type.toString();
  if (name == QLatin1String("button")) {
    const QVariant button = map.value(QStringLiteral("button"));
    const QVariant pressed = map.value(QStringLiteral("pressed"));
    if (!isNumber(button) || pressed.typeId() != QMetaType::Bool) return std::nullopt;
    // The host's number is bounded, not refused: NaN reads as 0, anything
    // else is truncated and clamped to the int range.
    const double b = button.toDouble();
    const double bounded = std::isnan(b) ? 0.0
                                         : std::clamp(std::trunc(b), double(std::numeric_limits<int>::min()),
                                                      double(std::numeric_limits<int>::max()));
    return PlayModeButtonEvent{static_cast<int>(bounded), pressed.toBool()};
  }
  if (name == QLatin1String("wheel")) {
    const QVariant delta = map.value(QStringLiteral("deltaY"));
    if (!isNumber(delta)) return std::nullopt;
    // A delta that is not finite is bounded to no scroll.
    const double d = delta.toDouble();
    return PlayModeWheelEvent{std::isfinite(d) ? d : 0.0};
  }
  return std::nullopt;
}

WebxrSubscription events(PlayModeInputChannel& channel, std::function<void(const PlayModeInputEvent&)> onEvent,
                         std::function<void(const QString&)> onError) {
  return channel.listen(
      [onEvent = std::move(onEvent)](const QVariant& raw) {
        if (auto e = _parseEvent(raw)) onEvent(*e);
      },
      [onError = std::move(onError)](const QString& error) {
        if (onError) onError(error);
      });
}

}  // namespace kx::webxr::PlayModeInput
