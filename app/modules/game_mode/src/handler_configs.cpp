#include "game_mode/handler_configs.hpp"

#include <cmath>

#include "base/float_digits.hpp"
#include "common_qor/json/json.hpp"

namespace kx::game_mode {

QString serverTypeWord(ArServerType type) {
  switch (type) {
    case ArServerType::mouse: return QStringLiteral("mouse");
    case ArServerType::udp: return QStringLiteral("udp");
    case ArServerType::websocket: return QStringLiteral("web-socket");
  }
  return {};
}

QString formatDecimal(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
  std::string out;
  const double magnitude = std::fabs(value);
  const auto digits = kx::shortest_digits(value);
  if (magnitude != 0.0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    kx::append_exponent(out, digits, /*always_sign=*/true);
  } else {
    kx::append_positional(out, digits);
  }
  return QString::fromStdString(out);
}

QString rendererHost(const QString& host) {
  if (host.trimmed().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return QStringLiteral("127.0.0.1");
  return host;
}

// --- NetworkProtocolConfig ----------------------------------------------------------

NetworkProtocolConfig NetworkProtocolConfig::defaultConfig(std::optional<int> port) {
  NetworkProtocolConfig c;
  if (port) c.port = *port;
  return c;
}

tl::expected<NetworkProtocolConfig, std::string> NetworkProtocolConfig::fromJson(const kx::json::Value& json) {
  if (!json.is_object()) return tl::unexpected(std::string("type error: expected an object"));
  const auto* host = json.find("host");
  if (!host || !host->is_string()) return tl::unexpected(std::string("type error: \"host\" is not a string"));
  const auto* port = json.find("port");
  auto port_value = port && port->is_integer() ? port->as_i64() : std::nullopt;
  if (!port_value || *port_value < INT32_MIN || *port_value > INT32_MAX)
    return tl::unexpected(std::string("type error: \"port\" is not an integer"));
  NetworkProtocolConfig c;
  c.host = QString::fromStdString(*host->as_string());
  c.port = static_cast<int>(*port_value);
  return c;
}

kx::json::Value NetworkProtocolConfig::toJson() const {
  kx::json::Value v = kx::json::Value::object();
  v.set("host", host.toStdString());
  v.set("port", static_cast<std::int64_t>(port));
  return v;
}

QString NetworkProtocolConfig::toJsonText() const { return game_mode::toJsonText(toJson()); }

QStringList NetworkProtocolConfig::getArgs() const {
  return {QStringLiteral("--host"), rendererHost(host), QStringLiteral("--port"), QString::number(port)};
}

// --- MouseEventHandlerConfig ---------------------------------------------------------------

MouseEventHandlerConfig MouseEventHandlerConfig::defaultConfig() { return {}; }

tl::expected<MouseEventHandlerConfig, std::string> MouseEventHandlerConfig::fromJson(const kx::json::Value& json) {
  if (!json.is_object()) return tl::unexpected(std::string("type error: expected an object"));
  const auto* sensitivity = json.find("sensitivity");
  if (!sensitivity || sensitivity->type() != kx::json::Value::Type::Real)
    return tl::unexpected(std::string("type error: \"sensitivity\" is not a floating-point number"));
  MouseEventHandlerConfig c;
  c.sensitivity = *sensitivity->as_f64();
  if (const auto* invert = json.find("invert"); invert && !invert->is_null()) {
    if (!invert->is_bool()) return tl::unexpected(std::string("type error: \"invert\" is not a boolean"));
    c.invert = *invert->as_bool();
  }
  return c;
}

kx::json::Value MouseEventHandlerConfig::toJson() const {
  kx::json::Value v = kx::json::Value::object();
  v.set("sensitivity", sensitivity);
  v.set("invert", invert);
  return v;
}

QString MouseEventHandlerConfig::toJsonText() const {
  // Written by hand so that the number keeps the form the command line and
  // the screen show (the codec's own layout differs for tiny and huge values).
  QString number = std::isfinite(sensitivity) ? formatDecimal(sensitivity) : QStringLiteral("null");
  return QStringLiteral("{\"sensitivity\":%1,\"invert\":%2}").arg(number, invert ? "true" : "false");
}

QStringList MouseEventHandlerConfig::getArgs() const {
  return {QStringLiteral("--sensitivity"), formatDecimal(sensitivity), QStringLiteral("--invert"),
          invert ? QStringLiteral("true") : QStringLiteral("false")};
}

QStringList getArgs(const ArServerArgs& args) {
  return std::visit([](const auto& a) { return a.getArgs(); }, args);
}

QStringList serverCommandLine(ArServerType type, const ArServerArgs& args) {
  QStringList out{serverTypeWord(type)};
  out += getArgs(args);
  return out;
}

QString toJsonText(const kx::json::Value& value) { return QString::fromStdString(kx::json::to_string(value)); }

}  // namespace kx::game_mode
