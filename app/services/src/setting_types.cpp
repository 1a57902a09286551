#include "app_services/setting_types.hpp"

#include <algorithm>
#include <cmath>

#include "app_common/text.hpp"
#include "bridge/value.hpp"
#include "common_qor/json/json.hpp"

namespace kx::app {

std::pair<int, int> rowsAndColumns(DisplayFixedSetupType layout) {
  switch (layout) {
    case DisplayFixedSetupType::ultrawide219: return {1, 1};
    case DisplayFixedSetupType::single: return {1, 1};
    case DisplayFixedSetupType::g1x2: return {1, 2};
    case DisplayFixedSetupType::g1x3: return {1, 3};
    case DisplayFixedSetupType::g2x1: return {2, 1};
    case DisplayFixedSetupType::g2x2: return {2, 2};
    case DisplayFixedSetupType::g2x3: return {2, 3};
    case DisplayFixedSetupType::g3x2: return {3, 2};
    case DisplayFixedSetupType::g3x1: return {3, 1};
    case DisplayFixedSetupType::g3x3: return {3, 3};
  }
  return {1, 1};
}

namespace {

Result<json::Value> parseObject(const QString& text) {
  auto v = json::from_str<json::Value>(toStd(text));
  if (!v) return fail(toQ(v.error().to_string()));
  if (!v->is_object()) return fail("Not a JSON object: " + text);
  return std::move(*v);
}

QString typeError(const char* member, const char* type) {
  return QString("The member \"%1\" is missing or not %2").arg(member, type);
}

}  // namespace

QString formatDecimal(double value) { return toQ(bridge::number_text(value)); }

QString rendererHost(const QString& host) {
  if (host.trimmed().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return QStringLiteral("127.0.0.1");
  return host;
}

QStringList NetworkProtocolConfig::getArgs() const {
  return {"--host", rendererHost(host), "--port", QString::number(port)};
}

Result<NetworkProtocolConfig> NetworkProtocolConfig::fromJson(const QString& text) {
  auto v = parseObject(text);
  if (!v) return tl::unexpected(v.error());
  const auto* host = v->find("host");
  const auto* port = v->find("port");
  if (!host || !host->is_string()) return fail(typeError("host", "a text"));
  if (!port || !port->is_integer()) return fail(typeError("port", "an integer"));
  auto p = port->as_i64();
  if (!p || *p < 1 || *p > 65535) return fail("The member \"port\" is not a port from 1 to 65535: " + text);
  return NetworkProtocolConfig(toQ(*host->as_string()), static_cast<int>(*p));
}

QString NetworkProtocolConfig::toJson() const {
  return toQ(json::to_string(
      json::Value(json::Value::Object{{"host", json::Value(toStd(host))}, {"port", json::Value(port)}})));
}

QStringList MouseEventHandlerConfig::getArgs() const {
  return {"--sensitivity", formatDecimal(sensitivity), "--invert", boolText(invert)};
}

Result<MouseEventHandlerConfig> MouseEventHandlerConfig::fromJson(const QString& text) {
  auto v = parseObject(text);
  if (!v) return tl::unexpected(v.error());
  const auto* s = v->find("sensitivity");
  const auto* i = v->find("invert");
  // A number written with a fraction or an exponent: 2000 is not one.
  if (!s || s->type() != json::Value::Type::Real) return fail(typeError("sensitivity", "a floating-point number"));
  bool invert = false;
  if (i && !i->is_null()) {
    if (!i->is_bool()) return fail(typeError("invert", "a bool"));
    invert = *i->as_bool();
  }
  return MouseEventHandlerConfig(*s->as_f64(), invert);
}

QString MouseEventHandlerConfig::toJson() const {
  // Written by hand so that the number keeps the form the command line and
  // the screen show (the codec's own layout differs for tiny and huge values).
  const QString number = std::isfinite(sensitivity) ? formatDecimal(sensitivity) : QStringLiteral("null");
  return QStringLiteral("{\"sensitivity\":%1,\"invert\":%2}").arg(number, boolText(invert));
}

}  // namespace kx::app
