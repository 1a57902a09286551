#pragma once
// The settings records of the pose-server handlers and their three forms:
// the JSON object kept in the settings store, the texts that follow the
// renderer's sub-command word, and the number text shown on screen.
//
//   NetworkProtocolConfig    where a network pose server sends (udp) or
//                            listens (web-socket): host and port
//   MouseEventHandlerConfig  how the head pose moves the mouse
//   ArServerArgs             either of the two, as the renderer start takes it

#include <optional>
#include <string>
#include <variant>

#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include "bridge/app_enums.hpp"
#include "common_qor/json/value.hpp"

namespace kx::game_mode {

using ArServerType = kx::bridge::ArServerType;
using AppFeatures = kx::bridge::AppFeatures;

/// The renderer's sub-command word of a server type: "mouse", "udp", "web-socket".
QString serverTypeWord(ArServerType type);

/// A real number as the control application prints it: the shortest digits
/// that read back to the same value, ".0" after a whole number ("2000.0"),
/// exponent form below 0.000001 ("1e-7") and from 1e21 on ("1e+21").
QString formatDecimal(double value);

/// The host text the renderer is given: it takes IP literals only, so the
/// name "localhost" that the editor allows becomes the loopback address.
QString rendererHost(const QString& host);

struct NetworkProtocolConfig {
  QString host = QStringLiteral("127.0.0.1");
  int port = 4242;

  static NetworkProtocolConfig defaultConfig(std::optional<int> port = std::nullopt);
  /// "host" must be a JSON string and "port" a JSON integer; anything else
  /// (missing, null, 4242.0) is a type error naming the key.
  static tl::expected<NetworkProtocolConfig, std::string> fromJson(const kx::json::Value& json);
  /// {"host": ..., "port": ...} in this order.
  kx::json::Value toJson() const;
  /// The compact JSON text the settings store keeps.
  QString toJsonText() const;
  /// "--host", the host (localhost as 127.0.0.1), "--port", the port.
  QStringList getArgs() const;

  friend bool operator==(const NetworkProtocolConfig&, const NetworkProtocolConfig&) = default;
};

struct MouseEventHandlerConfig {
  double sensitivity = 2000.0;
  bool invert = false;

  static MouseEventHandlerConfig defaultConfig();
  /// "sensitivity" must be a JSON number written with a fraction or an
  /// exponent (2000 is refused, 2000.0 taken); "invert" may be missing or
  /// null (false), else must be a boolean.
  static tl::expected<MouseEventHandlerConfig, std::string> fromJson(const kx::json::Value& json);
  /// {"sensitivity": ..., "invert": ...} in this order.
  kx::json::Value toJson() const;
  /// The compact JSON text the settings store keeps: {"sensitivity":2000.0,"invert":false}.
  QString toJsonText() const;
  /// "--sensitivity", the sensitivity ("2000.0"), "--invert", "true"/"false".
  QStringList getArgs() const;

  friend bool operator==(const MouseEventHandlerConfig&, const MouseEventHandlerConfig&) = default;
};

/// A handler's settings as the renderer start takes them.
using ArServerArgs = std::variant<NetworkProtocolConfig, MouseEventHandlerConfig>;

/// The texts after the sub-command word.
QStringList getArgs(const ArServerArgs& args);

/// The tail of the renderer's command line for a handler: the sub-command
/// word, then the handler's texts.
QStringList serverCommandLine(ArServerType type, const ArServerArgs& args);

/// Compact JSON text of a record, as the settings store keeps it.
QString toJsonText(const kx::json::Value& value);

}  // namespace kx::game_mode
