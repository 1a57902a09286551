#pragma once
// Values kept in the settings store that belong to the control application:
// fixed grid layouts, pose-server configurations and global hotkeys, with
// their stored forms.

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

#include "app_common/result.hpp"
#include "base/describe.hpp"

namespace kx::app {

// --- fixed grid layouts ------------------------------------------------------------

enum class DisplayFixedSetupType { ultrawide219, single, g1x2, g1x3, g2x1, g2x2, g2x3, g3x2, g3x1, g3x3 };
KX_ENUM(DisplayFixedSetupType, ultrawide219, single, g1x2, g1x3, g2x1, g2x2, g2x3, g3x2, g3x1, g3x3)

/// (rows, columns) of a layout.
std::pair<int, int> rowsAndColumns(DisplayFixedSetupType layout);

// --- pose-server configurations ------------------------------------------------------

/// The arguments that follow a pose server's sub-command word.
class ArServerArgs {
 public:
  virtual ~ArServerArgs() = default;
  virtual QStringList getArgs() const = 0;
};

/// A real number as the control application prints it: the shortest digits
/// that read back to the same value, ".0" after a whole number ("2000.0"),
/// exponent form below 0.000001 ("1e-7") and from 1e21 on ("1e+21").
QString formatDecimal(double value);

/// The host text the renderer is given: it takes IP literals only, so the
/// name "localhost" that the editor allows becomes the loopback address.
QString rendererHost(const QString& host);

/// Where a network pose server sends (udp) or listens (web-socket).
/// Stored as {"host": text, "port": integer} in this order.
struct NetworkProtocolConfig final : ArServerArgs {
  QString host = "127.0.0.1";
  int port = 4242;

  NetworkProtocolConfig() = default;
  NetworkProtocolConfig(QString h, int p) : host(std::move(h)), port(p) {}
  static NetworkProtocolConfig defaultConfig(int port = 4242) { return {"127.0.0.1", port}; }
  /// "--host", the host (localhost as 127.0.0.1), "--port", the port.
  QStringList getArgs() const override;
  /// "host" must be a JSON string and "port" a JSON integer from 1 to 65535;
  /// anything else (missing, null, 4242.0, 99999999) fails, naming the key.
  static Result<NetworkProtocolConfig> fromJson(const QString& text);
  /// The compact JSON text the settings store keeps.
  QString toJson() const;
  friend bool operator==(const NetworkProtocolConfig& a, const NetworkProtocolConfig& b) {
    return a.host == b.host && a.port == b.port;
  }
};

/// How the head pose moves the mouse. Stored as {"sensitivity": number,
/// "invert": bool} in this order.
struct MouseEventHandlerConfig final : ArServerArgs {
  double sensitivity = 2000.0;
  bool invert = false;

  MouseEventHandlerConfig() = default;
  MouseEventHandlerConfig(double s, bool i) : sensitivity(s), invert(i) {}
  static MouseEventHandlerConfig defaultConfig() { return {}; }
  /// "--sensitivity", the sensitivity ("2000.0"), "--invert", "true"/"false".
  QStringList getArgs() const override;
  /// "sensitivity" must be a JSON number written with a fraction or an
  /// exponent (2000 is refused, 2000.0 taken); "invert" may be missing or
  /// null (false), else must be a boolean.
  static Result<MouseEventHandlerConfig> fromJson(const QString& text);
  /// The compact JSON text: {"sensitivity":2000.0,"invert":false}.
  QString toJson() const;
  friend bool operator==(const MouseEventHandlerConfig& a, const MouseEventHandlerConfig& b) {
    return a.sensitivity == b.sensitivity && a.invert == b.invert;
  }
};

// --- global hotkeys --------------------------------------------------------------------

/// A global hotkey as the hotkey facility writes it: {"identifier": text,
/// "key": {"keyId": n} or {"usageCode": n}, "modifiers": [names] or null,
/// "scope": "system" or "inapp"}.
///
/// "keyId" is the logical key: its X keysym (0x61 for A, 0xffbe for F1);
/// "usageCode" is the physical key: its USB HID usage on the keyboard page
/// (0x00070004 for A). Modifier names: "alt", "capsLock", "control", "fn",
/// "meta", "shift".
///
/// The older stored form {"keyCode": name, "identifier": text, "modifiers":
/// [names] (optional), "scope": ... (optional, "system" when missing)} is
/// read too; its key names are the hotkey facility's ("keyA", "digit1",
/// "f5", "arrowUp", "numpadAdd", ...).
struct HotKey {
  QString identifier;
  std::optional<qint64> keyId;      // a logical key
  std::optional<qint64> usageCode;  // a physical key (USB HID usage)
  std::optional<QStringList> modifiers;
  QString scope = "system";

  static const QStringList& modifierNames();

  /// Same key and same modifiers (in any order; none and an empty list are
  /// the same).
  bool sameCombination(const HotKey& other) const;
  /// "control+shift+F5" (modifiers in the order of modifierNames, then the
  /// key's name).
  QString debugName() const;
  QString toJson() const;
  /// Errors: text that is not a JSON object, an unknown key ("Invalid
  /// keyboard key"), modifier or scope.
  static Result<HotKey> fromJson(const QString& text);
  friend bool operator==(const HotKey&, const HotKey&) = default;
};

/// The keysym of a key name of the older stored form ("keyA", "f5"), letter
/// case ignored; none for a name the facility does not know.
std::optional<qint64> keysymOfKeyName(const QString& name);
/// A readable name of a keysym ("A", "F5", "Up"); its hexadecimal form when
/// unnamed.
QString keysymLabel(qint64 keysym);

}  // namespace kx::app
