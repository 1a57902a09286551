#include "input_events/x_keys.hpp"

#include <array>
#include <utility>

namespace kx::input_events {
namespace {

/// The X key code of a Linux input key code.
constexpr std::uint8_t kEvdevOffset = 8;

struct EvdevKey {
  std::uint8_t evdev;  // Linux input key code (KEY_*)
  Key key;
};

// By physical position; the scan code of each key in the vocabulary is the
// PC set-1 code of the same key, which is how these codes are related.
constexpr EvdevKey kEvdevKeys[] = {
    {1, Key::Escape},        {2, Key::Num1},          {3, Key::Num2},         {4, Key::Num3},
    {5, Key::Num4},          {6, Key::Num5},          {7, Key::Num6},         {8, Key::Num7},
    {9, Key::Num8},          {10, Key::Num9},         {11, Key::Num0},        {12, Key::Minus},
    {13, Key::Equal},        {14, Key::Backspace},    {15, Key::Tab},         {16, Key::KeyQ},
    {17, Key::KeyW},         {18, Key::KeyE},         {19, Key::KeyR},        {20, Key::KeyT},
    {21, Key::KeyY},         {22, Key::KeyU},         {23, Key::KeyI},        {24, Key::KeyO},
    {25, Key::KeyP},         {26, Key::LeftBracket},  {27, Key::RightBracket}, {28, Key::Return},
    {29, Key::ControlLeft},  {30, Key::KeyA},         {31, Key::KeyS},        {32, Key::KeyD},
    {33, Key::KeyF},         {34, Key::KeyG},         {35, Key::KeyH},        {36, Key::KeyJ},
    {37, Key::KeyK},         {38, Key::KeyL},         {39, Key::SemiColon},   {40, Key::Quote},
    {41, Key::BackQuote},    {42, Key::ShiftLeft},    {43, Key::BackSlash},   {44, Key::KeyZ},
    {45, Key::KeyX},         {46, Key::KeyC},         {47, Key::KeyV},        {48, Key::KeyB},
    {49, Key::KeyN},         {50, Key::KeyM},         {51, Key::Comma},       {52, Key::Dot},
    {53, Key::Slash},        {54, Key::ShiftRight},   {55, Key::KpMultiply},  {56, Key::Alt},
    {57, Key::Space},        {58, Key::CapsLock},     {59, Key::F1},          {60, Key::F2},
    {61, Key::F3},           {62, Key::F4},           {63, Key::F5},          {64, Key::F6},
    {65, Key::F7},           {66, Key::F8},           {67, Key::F9},          {68, Key::F10},
    {69, Key::NumLock},      {70, Key::ScrollLock},   {71, Key::Kp7},         {72, Key::Kp8},
    {73, Key::Kp9},          {74, Key::KpMinus},      {75, Key::Kp4},         {76, Key::Kp5},
    {77, Key::Kp6},          {78, Key::KpPlus},       {79, Key::Kp1},         {80, Key::Kp2},
    {81, Key::Kp3},          {82, Key::Kp0},          {83, Key::KpDecimal},   {85, Key::Lang5},
    {86, Key::IntlBackslash}, {87, Key::F11},         {88, Key::F12},         {89, Key::IntlRo},
    {90, Key::Lang3},        {91, Key::Lang4},        {92, Key::Lang2},       {93, Key::KanaMode},
    {94, Key::Lang1},        {96, Key::KpReturn},     {97, Key::ControlRight}, {98, Key::KpDivide},
    {99, Key::PrintScreen},  {100, Key::AltGr},       {102, Key::Home},       {103, Key::UpArrow},
    {104, Key::PageUp},      {105, Key::LeftArrow},   {106, Key::RightArrow}, {107, Key::End},
    {108, Key::DownArrow},   {109, Key::PageDown},    {110, Key::Insert},     {111, Key::Delete},
    {113, Key::VolumeMute},  {114, Key::VolumeDown},  {115, Key::VolumeUp},   {117, Key::KpEqual},
    {119, Key::Pause},       {121, Key::KpComma},     {122, Key::Kana},       {123, Key::Hanja},
    {124, Key::IntlYen},     {125, Key::MetaLeft},    {126, Key::MetaRight},  {127, Key::Apps},
    {138, Key::Help},        {142, Key::Sleep},       {183, Key::F13},        {184, Key::F14},
    {185, Key::F15},         {186, Key::F16},         {187, Key::F17},        {188, Key::F18},
    {189, Key::F19},         {190, Key::F20},         {191, Key::F21},        {192, Key::F22},
    {193, Key::F23},         {194, Key::F24},         {210, Key::Print},      {223, Key::Cancel},
};

// The key by X key code (-1: none), and the X key code by key (0: none).
constexpr auto kKeyOfKeycode = [] {
  std::array<std::int16_t, 256> table{};
  table.fill(-1);
  for (const auto& e : kEvdevKeys) table[e.evdev + kEvdevOffset] = static_cast<std::int16_t>(e.key);
  return table;
}();
constexpr auto kKeycodeOfKey = [] {
  std::array<std::uint8_t, kNamedKeyCount> table{};
  for (const auto& e : kEvdevKeys) table[static_cast<std::size_t>(e.key)] = static_cast<std::uint8_t>(e.evdev + kEvdevOffset);
  return table;
}();

}  // namespace

std::optional<Key> key_of_x_keycode(std::uint8_t keycode) {
  const std::int16_t k = kKeyOfKeycode[keycode];
  if (k < 0) return std::nullopt;
  return static_cast<Key>(k);
}

std::optional<std::uint8_t> x_keycode_of_key(Key key) {
  const std::uint8_t keycode = kKeycodeOfKey[static_cast<std::size_t>(key)];
  if (keycode == 0) return std::nullopt;
  return keycode;
}

std::optional<std::uint8_t> x_keycode_of_scan(std::uint32_t scan) {
  if (scan == 0) return std::nullopt;
  for (const auto& [key, name] : kKeyNames) {
    if (scan_code_of_key(key) != scan) continue;
    if (auto keycode = x_keycode_of_key(key)) return keycode;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> x_keycode_of_vk(std::uint32_t vk) {
  if (vk > 0xFFFF) return std::nullopt;
  const InputKey key = key_from_vk(static_cast<std::uint16_t>(vk));
  if (const auto* named = std::get_if<Key>(&key)) return x_keycode_of_key(*named);
  return std::nullopt;
}

std::optional<win::KeyboardHookRecord> keyboard_hook_record(std::uint8_t keycode) {
  const auto key = key_of_x_keycode(keycode);
  if (!key) return std::nullopt;
  const std::uint32_t scan = scan_code_of_key(*key).value_or(0);
  win::KeyboardHookRecord record;
  record.vk_code = vk_of_key(*key).value_or(0);
  record.scan_code = scan & 0xFF;
  record.flags = (scan & 0xFF00) == 0xE000 ? win::kLlkhfExtended : 0;
  return record;
}

}  // namespace kx::input_events
