#include "game_mode/key_mappings.hpp"

#include <algorithm>

namespace kx::game_mode {
namespace {

template <class Table>
QStringList sortedNames(const Table& table) {
  QStringList names;
  for (const auto& [name, _] : table) names.push_back(name);
  // By character code (not by locale).
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
  return names;
}

std::vector<std::pair<QString, std::uint32_t>> makeVirtualKeys() {
  std::vector<std::pair<QString, std::uint32_t>> t{
      {"VK_LMOUSE", 0x01},   {"VK_RMOUSE", 0x02},    {"VK_MMOUSE", 0x04},  {"VK_MOUSE4", 0x05},
      {"VK_MOUSE5", 0x06},   {"VK_BACKSPACE", 0x08}, {"VK_TAB", 0x09},     {"VK_SHIFT", 0x10},
      {"VK_CONTROL", 0x11},  {"VK_MENU", 0x12},      {"VK_PAUSE", 0x13},   {"VK_CAPS", 0x14},
      {"VK_ESCAPE", 0x1B},   {"VK_SPACE", 0x20},     {"VK_PGUP", 0x21},    {"VK_PGDWN", 0x22},
      {"VK_END", 0x23},      {"VK_HOME", 0x24},      {"VK_LEFT", 0x25},    {"VK_UP", 0x26},
      {"VK_RIGHT", 0x27},    {"VK_DOWN", 0x28},      {"VK_SNAPSHOT", 0x2C}, {"VK_INSERT", 0x2D},
      {"VK_DELETE", 0x2E},   {"VK_MULTIPLY", 0x6A},  {"VK_ADD", 0x6B},     {"VK_SUBTRACT", 0x6D},
      {"VK_DECIMAL", 0x6E},  {"VK_DIVIDE", 0x6F},    {"VK_OEM_PLUS", 0xBB}, {"VK_OEM_MINUS", 0xBD},
      {"VK_LBRACKET", 0xDB}, {"VK_RBRACKET", 0xDD},
  };
  for (std::uint32_t i = 0; i <= 9; ++i) t.emplace_back(QStringLiteral("VK_NUMPAD%1").arg(i), 0x60 + i);
  for (std::uint32_t i = 1; i <= 24; ++i) t.emplace_back(QStringLiteral("VK_F%1").arg(i), 0x6F + i);
  return t;
}

}  // namespace

const std::vector<std::pair<QString, std::uint32_t>>& VirtualKeyMappings::virtualKeyMappings() {
  static const auto table = makeVirtualKeys();
  return table;
}
QStringList VirtualKeyMappings::getAvailableVirtualKeys() { return sortedNames(virtualKeyMappings()); }

const std::vector<std::pair<QString, std::uint32_t>>& XInputMappings::xInputMappings() {
  static const std::vector<std::pair<QString, std::uint32_t>> table{
      {"XINPUT_GAMEPAD_A", 0x1000},          {"XINPUT_GAMEPAD_B", 0x2000},
      {"XINPUT_GAMEPAD_X", 0x4000},          {"XINPUT_GAMEPAD_Y", 0x8000},
      {"XINPUT_GAMEPAD_RIGHT_SHOULDER", 0x0200}, {"XINPUT_GAMEPAD_LEFT_SHOULDER", 0x0100},
      {"XINPUT_GAMEPAD_LEFT_TRIGGER", 0x10000},  {"XINPUT_GAMEPAD_RIGHT_TRIGGER", 0x20000},
      {"XINPUT_GAMEPAD_DPAD_UP", 0x0001},    {"XINPUT_GAMEPAD_DPAD_DOWN", 0x0002},
      {"XINPUT_GAMEPAD_DPAD_LEFT", 0x0004},  {"XINPUT_GAMEPAD_DPAD_RIGHT", 0x0008},
      {"XINPUT_GAMEPAD_START", 0x0010},      {"XINPUT_GAMEPAD_BACK", 0x0020},
      {"XINPUT_GAMEPAD_GUIDE", 0x0400},      {"XINPUT_GAMEPAD_LEFT_THUMB", 0x0040},
      {"XINPUT_GAMEPAD_RIGHT_THUMB", 0x0080},
  };
  return table;
}
QStringList XInputMappings::getAvailableXInputButtons() { return sortedNames(xInputMappings()); }

const std::vector<std::pair<QString, int>>& KeyBindTypeMappings::keyBindTypeMappings() {
  static const std::vector<std::pair<QString, int>> table{{"switch", 1}, {"toggle", 2}, {"hold", 3}};
  return table;
}
QStringList KeyBindTypeMappings::getAvailableKeyBindTypes() { return sortedNames(keyBindTypeMappings()); }

QStringList KeyMappings::getAllAvailableKeys() {
  QStringList all = VirtualKeyMappings::getAvailableVirtualKeys() + XInputMappings::getAvailableXInputButtons();
  std::sort(all.begin(), all.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
  return all;
}

QString KeyMappings::getDisplayName(const QString& key) {
  QString name = key;
  if (name.startsWith(QLatin1String("VK_")))
    name = name.mid(3);
  else if (name.startsWith(QLatin1String("XINPUT_GAMEPAD_")))
    name = name.mid(15);
  return name.replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString KeyMappings::keyBindTypeDisplayName(const QString& type) {
  if (type.isEmpty()) return type;
  return type.left(1).toUpper() + type.mid(1);
}

}  // namespace kx::game_mode
