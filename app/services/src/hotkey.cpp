// Global hotkeys as the settings store keeps them, and the key names of
// their older stored form.

#include <algorithm>
#include <array>

#include "app_common/text.hpp"
#include "app_services/setting_types.hpp"
#include "common_qor/json/json.hpp"

namespace kx::app {

namespace {

struct NamedKey {
  const char* name;
  qint64 keysym;
};

// X keysyms of the keys the hotkey facility names (keysymdef.h).
constexpr std::array kNamedKeys{
    NamedKey{"enter", 0xff0d},          NamedKey{"escape", 0xff1b},       NamedKey{"backspace", 0xff08},
    NamedKey{"tab", 0xff09},            NamedKey{"space", 0x20},          NamedKey{"minus", 0x2d},
    NamedKey{"equal", 0x3d},            NamedKey{"bracketLeft", 0x5b},    NamedKey{"bracketRight", 0x5d},
    NamedKey{"backslash", 0x5c},        NamedKey{"semicolon", 0x3b},      NamedKey{"quote", 0x27},
    NamedKey{"backquote", 0x60},        NamedKey{"comma", 0x2c},          NamedKey{"period", 0x2e},
    NamedKey{"slash", 0x2f},            NamedKey{"capsLock", 0xffe5},     NamedKey{"printScreen", 0xff61},
    NamedKey{"scrollLock", 0xff14},     NamedKey{"pause", 0xff13},        NamedKey{"insert", 0xff63},
    NamedKey{"home", 0xff50},           NamedKey{"pageUp", 0xff55},       NamedKey{"delete", 0xffff},
    NamedKey{"end", 0xff57},            NamedKey{"pageDown", 0xff56},     NamedKey{"arrowRight", 0xff53},
    NamedKey{"arrowLeft", 0xff51},      NamedKey{"arrowDown", 0xff54},    NamedKey{"arrowUp", 0xff52},
    NamedKey{"numLock", 0xff7f},        NamedKey{"numpadDivide", 0xffaf}, NamedKey{"numpadMultiply", 0xffaa},
    NamedKey{"numpadSubtract", 0xffad}, NamedKey{"numpadAdd", 0xffab},    NamedKey{"numpadEnter", 0xff8d},
    NamedKey{"numpadDecimal", 0xffae},  NamedKey{"numpadEqual", 0xffbd},  NamedKey{"contextMenu", 0xff67},
    NamedKey{"audioVolumeMute", 0x1008ff12}, NamedKey{"audioVolumeDown", 0x1008ff11},
    NamedKey{"audioVolumeUp", 0x1008ff13},   NamedKey{"mediaPlayPause", 0x1008ff14},
    NamedKey{"mediaStop", 0x1008ff15},       NamedKey{"mediaTrackPrevious", 0x1008ff16},
    NamedKey{"mediaTrackNext", 0x1008ff17},
};

constexpr qint64 kXkA = 0x61, kXk0 = 0x30, kXkF1 = 0xffbe, kXkKp0 = 0xffb0;
/// The largest keysym (X keysyms have 29 bits).
constexpr qint64 kMaxKeysym = 0x1fffffff;

Result<json::Value> parseObject(const QString& text) {
  auto v = json::from_str<json::Value>(toStd(text));
  if (!v) return fail(toQ(v.error().to_string()));
  if (!v->is_object()) return fail("Not a JSON object: " + text);
  return std::move(*v);
}

Result<std::optional<QStringList>> readModifiers(const json::Value& object) {
  const auto* m = object.find("modifiers");
  if (!m || m->is_null()) return std::optional<QStringList>{};
  if (!m->is_array()) return fail("The member \"modifiers\" is not a list");
  QStringList mods;
  for (const auto& item : *m->as_array()) {
    if (!item.is_string()) return fail("The member \"modifiers\" holds something else than names");
    QString name = toQ(*item.as_string());
    if (!HotKey::modifierNames().contains(name)) return fail("Invalid keyboard modifier: " + name);
    mods.push_back(name);
  }
  return std::optional<QStringList>(mods);
}

Result<QString> readScope(const json::Value& object) {
  const auto* s = object.find("scope");
  if (!s || s->is_null()) return QString("system");
  if (!s->is_string()) return fail("The member \"scope\" is not a text");
  QString scope = toQ(*s->as_string());
  if (scope != "system" && scope != "inapp") return fail("Invalid hotkey scope: " + scope);
  return scope;
}

}  // namespace

std::optional<qint64> keysymOfKeyName(const QString& name) {
  const QString lower = name.toLower();
  if (lower.size() == 4 && lower.startsWith("key") && lower[3] >= 'a' && lower[3] <= 'z')
    return kXkA + (lower[3].unicode() - 'a');
  if (lower.size() == 6 && lower.startsWith("digit") && lower[5].isDigit()) return kXk0 + (lower[5].unicode() - '0');
  if (lower.size() == 7 && lower.startsWith("numpad") && lower[6].isDigit()) return kXkKp0 + (lower[6].unicode() - '0');
  if (lower.startsWith('f') && lower.size() <= 3) {
    bool ok = false;
    int n = lower.mid(1).toInt(&ok);
    if (ok && n >= 1 && n <= 24 && lower.mid(1) == QString::number(n)) return kXkF1 + (n - 1);
  }
  for (const auto& k : kNamedKeys)
    if (lower == QString(k.name).toLower()) return k.keysym;
  return std::nullopt;
}

QString keysymLabel(qint64 keysym) {
  if (keysym >= kXkA && keysym < kXkA + 26) return QString(QChar(static_cast<char16_t>('A' + (keysym - kXkA))));
  if (keysym >= 0x41 && keysym <= 0x5a) return QString(QChar(static_cast<char16_t>(keysym)));
  if (keysym >= kXk0 && keysym < kXk0 + 10) return QString::number(keysym - kXk0);
  if (keysym >= kXkF1 && keysym < kXkF1 + 24) return "F" + QString::number(keysym - kXkF1 + 1);
  if (keysym >= kXkKp0 && keysym < kXkKp0 + 10) return "Numpad " + QString::number(keysym - kXkKp0);
  for (const auto& k : kNamedKeys) {
    if (k.keysym != keysym) continue;
    QString name = k.name;
    name[0] = name[0].toUpper();
    return name;
  }
  return "0x" + QString::number(keysym, 16);
}

const QStringList& HotKey::modifierNames() {
  static const QStringList names{"alt", "capsLock", "control", "fn", "meta", "shift"};
  return names;
}

bool HotKey::sameCombination(const HotKey& other) const {
  auto sorted = [](const std::optional<QStringList>& m) {
    QStringList l = m.value_or(QStringList{});
    l.sort();
    l.removeDuplicates();
    return l;
  };
  return keyId == other.keyId && usageCode == other.usageCode && sorted(modifiers) == sorted(other.modifiers);
}

QString HotKey::debugName() const {
  QStringList parts;
  for (const auto& m : modifierNames())
    if (modifiers && modifiers->contains(m)) parts.push_back(m);
  if (keyId) parts.push_back(keysymLabel(*keyId));
  else if (usageCode) parts.push_back("usage 0x" + QString::number(*usageCode, 16));
  return parts.join('+');
}

QString HotKey::toJson() const {
  json::Value::Object key;
  if (keyId) key.emplace_back("keyId", json::Value(static_cast<std::int64_t>(*keyId)));
  if (usageCode) key.emplace_back("usageCode", json::Value(static_cast<std::int64_t>(*usageCode)));
  json::Value mods;
  if (modifiers) {
    json::Value::Array a;
    for (const auto& m : *modifiers) a.push_back(json::Value(toStd(m)));
    mods = json::Value(std::move(a));
  }
  return toQ(json::to_string(json::Value(json::Value::Object{{"identifier", json::Value(toStd(identifier))},
                                                             {"key", json::Value(std::move(key))},
                                                             {"modifiers", std::move(mods)},
                                                             {"scope", json::Value(toStd(scope))}})));
}

Result<HotKey> HotKey::fromJson(const QString& text) {
  auto v = parseObject(text);
  if (!v) return tl::unexpected(v.error());
  HotKey h;
  const auto* id = v->find("identifier");
  if (!id || !id->is_string()) return fail("The member \"identifier\" is missing or not a text");
  h.identifier = toQ(*id->as_string());

  if (const auto* name = v->find("keyCode"); name && name->is_string()) {
    // The older stored form: the key by its name.
    auto keysym = keysymOfKeyName(toQ(*name->as_string()));
    if (!keysym) return fail("Invalid keyboard key");
    h.keyId = *keysym;
  } else {
    const auto* key = v->find("key");
    if (!key || !key->is_object()) return fail("Invalid keyboard key");
    if (const auto* k = key->find("keyId"); k && k->is_integer()) {
      auto value = k->as_i64();
      if (value && *value > 0 && *value <= kMaxKeysym) h.keyId = *value;
    }
    if (!h.keyId) {
      if (const auto* u = key->find("usageCode"); u && u->is_integer()) {
        auto value = u->as_i64();
        if (value && *value > 0 && *value <= 0xffffffffLL) h.usageCode = *value;
      }
    }
    if (!h.keyId && !h.usageCode) return fail("Invalid keyboard key");
  }

  auto mods = readModifiers(*v);
  if (!mods) return tl::unexpected(mods.error());
  h.modifiers = *mods;
  auto scope = readScope(*v);
  if (!scope) return tl::unexpected(scope.error());
  h.scope = *scope;
  return h;
}

}  // namespace kx::app
