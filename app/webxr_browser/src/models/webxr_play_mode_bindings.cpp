#include "webxr_browser/models/webxr_play_mode_bindings.hpp"

#include <QKeyEvent>

#include <array>

#include "common_qor/json/json.hpp"

namespace kx::webxr {
namespace {

using KeyList = QStringList WebxrPlayModeBindings::*;
using ButtonList = std::vector<int> WebxrPlayModeBindings::*;

struct KeyField {
  const char* name;
  KeyList list;
};
struct ButtonField {
  const char* name;
  ButtonList list;
};

// The fourteen key lists and six mouse lists, in their stored order.
constexpr std::array kKeyFields{
    KeyField{"forwardKeys", &WebxrPlayModeBindings::forwardKeys},
    KeyField{"backwardKeys", &WebxrPlayModeBindings::backwardKeys},
    KeyField{"leftKeys", &WebxrPlayModeBindings::leftKeys},
    KeyField{"rightKeys", &WebxrPlayModeBindings::rightKeys},
    KeyField{"thumbstickModifierKeys", &WebxrPlayModeBindings::thumbstickModifierKeys},
    KeyField{"cameraModifierKeys", &WebxrPlayModeBindings::cameraModifierKeys},
    KeyField{"controllerRotationModifierKeys", &WebxrPlayModeBindings::controllerRotationModifierKeys},
    KeyField{"controllerUpKeys", &WebxrPlayModeBindings::controllerUpKeys},
    KeyField{"controllerDownKeys", &WebxrPlayModeBindings::controllerDownKeys},
    KeyField{"triggerKeys", &WebxrPlayModeBindings::triggerKeys},
    KeyField{"aButtonKeys", &WebxrPlayModeBindings::aButtonKeys},
    KeyField{"bButtonKeys", &WebxrPlayModeBindings::bButtonKeys},
    KeyField{"thumbstickPressKeys", &WebxrPlayModeBindings::thumbstickPressKeys},
    KeyField{"thumbrestKeys", &WebxrPlayModeBindings::thumbrestKeys},
};
constexpr std::array kButtonFields{
    ButtonField{"triggerMouseButtons", &WebxrPlayModeBindings::triggerMouseButtons},
    ButtonField{"squeezeMouseButtons", &WebxrPlayModeBindings::squeezeMouseButtons},
    ButtonField{"aButtonMouseButtons", &WebxrPlayModeBindings::aButtonMouseButtons},
    ButtonField{"bButtonMouseButtons", &WebxrPlayModeBindings::bButtonMouseButtons},
    ButtonField{"thumbstickPressMouseButtons", &WebxrPlayModeBindings::thumbstickPressMouseButtons},
    ButtonField{"thumbrestMouseButtons", &WebxrPlayModeBindings::thumbrestMouseButtons},
};

json::Value keys(const QStringList& list) {
  json::Value out = json::Value::array();
  for (const auto& k : list) out.push_back(k.toStdString());
  return out;
}

json::Value buttons(const std::vector<int>& list) {
  json::Value out = json::Value::array();
  for (int b : list) out.push_back(b);
  return out;
}

// A decimal integer with optional surrounding white space and sign.
std::optional<long long> parseDecimal(const std::string& text) {
  bool ok = false;
  const long long v = QString::fromStdString(text).trimmed().toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return v;
}

std::optional<int> readButton(const json::Value& v) {
  std::optional<long long> n;
  if (v.is_integer()) {
    if (auto i = v.as_i64()) n = *i;
  } else if (const auto* s = v.as_string()) {
    n = parseDecimal(*s);
  } else {
    n = parseDecimal(json::to_string(v));
  }
  if (!n || *n < 0 || *n > 2) return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace

const WebxrPlayModeBindings& WebxrPlayModeBindings::defaults() {
  static const WebxrPlayModeBindings d{};
  return d;
}

json::Value WebxrPlayModeBindings::toJson() const {
  json::Value out = json::Value::object();
  for (const auto& f : kKeyFields) out.set(f.name, keys(this->*f.list));
  for (const auto& f : kButtonFields) out.set(f.name, buttons(this->*f.list));
  return out;
}

QString WebxrPlayModeBindings::toJsonString() const { return QString::fromStdString(json::to_string(toJson())); }

WebxrPlayModeBindings WebxrPlayModeBindings::fromJson(const json::Value& object) {
  WebxrPlayModeBindings out;
  for (const auto& f : kKeyFields) {
    const json::Value* member = object.find(f.name);
    if (!member || !member->is_array()) continue;
    QStringList list;
    for (const auto& e : *member->as_array())
      if (const auto* s = e.as_string()) list.push_back(QString::fromStdString(*s));
    out.*f.list = list;
  }
  for (const auto& f : kButtonFields) {
    const json::Value* member = object.find(f.name);
    if (!member || !member->is_array()) continue;
    std::vector<int> list;
    for (const auto& e : *member->as_array())
      if (auto b = readButton(e)) list.push_back(*b);
    out.*f.list = list;
  }
  return out;
}

std::optional<WebxrPlayModeBindings> WebxrPlayModeBindings::fromJsonString(const QString& text) {
  auto v = json::from_str<json::Value>(text.toStdString());
  if (!v || !v->is_object()) return std::nullopt;
  return fromJson(*v);
}

QStringList WebxrPlayModeBindings::allKeyCodes() const {
  QStringList out;
  for (const auto& f : kKeyFields)
    for (const auto& code : this->*f.list)
      if (!out.contains(code)) out.push_back(code);
  return out;
}

json::Value WebxrPlayModeBindings::toBridgeJson() const {
  json::Value out = json::Value::object();
  auto& rig = out.set("playerRigMovement", json::Value::object());
  rig.set("forward", keys(forwardKeys));
  rig.set("backward", keys(backwardKeys));
  rig.set("left", keys(leftKeys));
  rig.set("right", keys(rightKeys));
  auto& stick = out.set("thumbstickMovement", json::Value::object());
  stick.set("up", keys(forwardKeys));
  stick.set("down", keys(backwardKeys));
  stick.set("left", keys(leftKeys));
  stick.set("right", keys(rightKeys));
  stick.set("modifier", keys(thumbstickModifierKeys));
  auto& transform = out.set("controllerTransform", json::Value::object());
  auto& position = transform.set("position", json::Value::object());
  position.set("x", "MouseMove");
  position.set("y", "MouseMove");
  position.set("z", "MouseWheel");
  auto mouseRotation = [] {
    json::Value r = json::Value::object();
    r.set("x", "MouseMove");
    r.set("y", "MouseMove");
    return r;
  };
  auto& rotation = out.set("controllerRotation", json::Value::object());
  rotation.set("rotation", mouseRotation());
  rotation.set("modifier", keys(controllerRotationModifierKeys));
  auto& vertical = out.set("controllerVerticalMovement", json::Value::object());
  vertical.set("up", keys(controllerUpKeys));
  vertical.set("down", keys(controllerDownKeys));
  auto& camera = out.set("cameraMovement", json::Value::object());
  camera.set("rotation", mouseRotation());
  camera.set("modifier", keys(cameraModifierKeys));
  auto& groups = out.set("buttons", json::Value::object());
  auto group = [&](const char* name, const QStringList& k, const std::vector<int>& b) {
    auto& g = groups.set(name, json::Value::object());
    g.set("keyboard", keys(k));
    g.set("mouse", buttons(b));
  };
  group("trigger", triggerKeys, triggerMouseButtons);
  group("squeeze", {}, squeezeMouseButtons);
  group("a-button", aButtonKeys, aButtonMouseButtons);
  group("b-button", bButtonKeys, bButtonMouseButtons);
  group("thumbstick", thumbstickPressKeys, thumbstickPressMouseButtons);
  group("thumbrest", thumbrestKeys, thumbrestMouseButtons);
  return out;
}

namespace WebxrDomKey {

std::optional<QString> fromQtKey(int qtKey, bool rightSide) {
  switch (qtKey) {
    case Qt::Key_Control: return rightSide ? QStringLiteral("ControlRight") : QStringLiteral("ControlLeft");
    case Qt::Key_Shift: return rightSide ? QStringLiteral("ShiftRight") : QStringLiteral("ShiftLeft");
    case Qt::Key_Alt: return rightSide ? QStringLiteral("AltRight") : QStringLiteral("AltLeft");
    case Qt::Key_AltGr: return QStringLiteral("AltRight");
    case Qt::Key_Space: return QStringLiteral("Space");
    case Qt::Key_Tab: return QStringLiteral("Tab");
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("Enter");
    case Qt::Key_Up: return QStringLiteral("ArrowUp");
    case Qt::Key_Down: return QStringLiteral("ArrowDown");
    case Qt::Key_Left: return QStringLiteral("ArrowLeft");
    case Qt::Key_Right: return QStringLiteral("ArrowRight");
    default: break;
  }
  static constexpr char kLetters[] = "WASDERXZFVTGQC";
  for (const char* c = kLetters; *c; ++c)
    if (qtKey == Qt::Key_A + (*c - 'A')) return QStringLiteral("Key") + QChar(*c);
  return std::nullopt;
}

std::optional<QString> fromLogicalKey(const QKeyEvent& event) {
  // X11 keysyms of the right-hand modifiers (Control_R, Shift_R, Alt_R,
  // ISO_Level3_Shift); Qt reports both sides under one key.
  const quint32 sym = event.nativeVirtualKey();
  const bool right = sym == 0xffe4 || sym == 0xffe2 || sym == 0xffea || sym == 0xfe03;
  return fromQtKey(event.key(), right);
}

QString label(const QString& code) {
  if (code == "ControlLeft" || code == "ControlRight") return QStringLiteral("Ctrl");
  if (code == "ShiftLeft" || code == "ShiftRight") return QStringLiteral("Shift");
  if (code == "AltLeft" || code == "AltRight") return QStringLiteral("Alt");
  if (code == "Space") return QStringLiteral("Space");
  if (code == "ArrowUp") return QStringLiteral("↑");
  if (code == "ArrowDown") return QStringLiteral("↓");
  if (code == "ArrowLeft") return QStringLiteral("←");
  if (code == "ArrowRight") return QStringLiteral("→");
  if (code == "Enter") return QStringLiteral("Enter");
  if (code == "Tab") return QStringLiteral("Tab");
  if (code.size() == 4 && code.startsWith("Key")) return code.right(1);
  return code;
}

QString listLabel(const QStringList& codes) {
  if (codes.isEmpty()) return QStringLiteral("—");
  QStringList labels;
  for (const auto& c : codes) labels.push_back(label(c));
  return labels.join(", ");
}

}  // namespace WebxrDomKey

namespace WebxrMouseButton {

QString label(int button) {
  switch (button) {
    case 0: return QStringLiteral("Left click");
    case 1: return QStringLiteral("Middle click");
    case 2: return QStringLiteral("Right click");
    default: return QStringLiteral("Button ") + QString::number(button);
  }
}

bool isSupported(int button) { return button >= 0 && button <= 2; }

QString listLabel(const std::vector<int>& buttons) {
  if (buttons.empty()) return QStringLiteral("—");
  QStringList labels;
  for (int b : buttons) labels.push_back(label(b));
  return labels.join(", ");
}

}  // namespace WebxrMouseButton

}  // namespace kx::webxr
