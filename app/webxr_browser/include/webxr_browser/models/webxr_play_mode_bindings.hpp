#pragma once
// `WebxrPlayModeBindings`: which keys (DOM codes) and mouse buttons (0 left,
// 1 middle, 2 right) drive the player and the emulated controllers of a
// WebXR page in play mode; with the 27 bindable keys (`WebxrDomKey`) and the
// three bindable buttons (`WebxrMouseButton`).

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "common_qor/json/value.hpp"

class QKeyEvent;

namespace kx::webxr {

struct WebxrPlayModeBindings {
  QStringList forwardKeys{"KeyW", "ArrowUp"};
  QStringList backwardKeys{"KeyS", "ArrowDown"};
  QStringList leftKeys{"KeyA", "ArrowLeft"};
  QStringList rightKeys{"KeyD", "ArrowRight"};
  QStringList thumbstickModifierKeys{"ShiftLeft", "ShiftRight"};
  QStringList cameraModifierKeys{"ControlLeft", "ControlRight"};
  QStringList controllerRotationModifierKeys{"AltLeft", "AltRight"};
  QStringList controllerUpKeys{"KeyQ"};
  QStringList controllerDownKeys{"KeyC"};
  QStringList triggerKeys{"Space"};
  QStringList aButtonKeys{"KeyX"};
  QStringList bButtonKeys{"KeyZ"};
  QStringList thumbstickPressKeys{"KeyT", "Enter"};
  QStringList thumbrestKeys{"KeyG", "Tab"};
  std::vector<int> triggerMouseButtons{0};
  std::vector<int> squeezeMouseButtons{2};
  std::vector<int> aButtonMouseButtons{};
  std::vector<int> bButtonMouseButtons{};
  std::vector<int> thumbstickPressMouseButtons{};
  std::vector<int> thumbrestMouseButtons{};

  friend bool operator==(const WebxrPlayModeBindings&, const WebxrPlayModeBindings&) = default;

  /// The defaults (what a default-constructed record holds).
  static const WebxrPlayModeBindings& defaults();

  /// The twenty lists under their names, in declaration order.
  json::Value toJson() const;
  QString toJsonString() const;
  /// Tolerant reader: a list that is missing or not an array keeps its
  /// default; key lists keep their text elements; mouse lists keep integers
  /// and decimal texts that read as 0, 1 or 2.
  static WebxrPlayModeBindings fromJson(const json::Value& object);
  /// None when the text is not JSON or not a JSON object.
  static std::optional<WebxrPlayModeBindings> fromJsonString(const QString& text);

  /// Every code of the fourteen key lists, in list order, each once.
  QStringList allKeyCodes() const;
  /// The grouped form the page's scripts read (message "keybindings").
  json::Value toBridgeJson() const;
};

/// The 27 keys that can be bound.
namespace WebxrDomKey {
/// The DOM code of a key event's logical key (the key as the keyboard layout
/// reports it; letters case-insensitive), or none for a key outside the 27.
std::optional<QString> fromLogicalKey(const QKeyEvent& event);
/// As above from a Qt key, with `rightSide` telling the right-hand modifier.
std::optional<QString> fromQtKey(int qtKey, bool rightSide);
/// Display text: "Ctrl", "Shift", "Alt", "Space", arrows, the letter of
/// "KeyX" codes; any other code unchanged.
QString label(const QString& code);
/// Labels joined by ", ", or "—" for an empty list.
QString listLabel(const QStringList& codes);
}  // namespace WebxrDomKey

namespace WebxrMouseButton {
QString label(int button);
bool isSupported(int button);
QString listLabel(const std::vector<int>& buttons);
}  // namespace WebxrMouseButton

}  // namespace kx::webxr
