#pragma once
// The key names VRto3D's configuration takes: Windows virtual-key names
// ("VK_..."), XInput button names ("XINPUT_GAMEPAD_...") and key-bind types.

#include <cstdint>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

namespace kx::game_mode {

namespace VirtualKeyMappings {
/// 68 names and their virtual-key codes; no letters or digits.
const std::vector<std::pair<QString, std::uint32_t>>& virtualKeyMappings();
QStringList getAvailableVirtualKeys();  // sorted by character code
}  // namespace VirtualKeyMappings

namespace XInputMappings {
/// 17 button names and their bits.
const std::vector<std::pair<QString, std::uint32_t>>& xInputMappings();
QStringList getAvailableXInputButtons();
}  // namespace XInputMappings

namespace KeyBindTypeMappings {
/// "switch" 1, "toggle" 2, "hold" 3.
const std::vector<std::pair<QString, int>>& keyBindTypeMappings();
QStringList getAvailableKeyBindTypes();
}  // namespace KeyBindTypeMappings

namespace KeyMappings {
/// Virtual-key and XInput names together, sorted by character code.
QStringList getAllAvailableKeys();
/// "VK_OEM_MINUS" shows as "OEM MINUS", "XINPUT_GAMEPAD_DPAD_UP" as "DPAD UP".
QString getDisplayName(const QString& key);
/// "switch" shows as "Switch".
QString keyBindTypeDisplayName(const QString& type);
}  // namespace KeyMappings

}  // namespace kx::game_mode
