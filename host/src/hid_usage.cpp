#include "hid_usage.hpp"

#include <linux/input-event-codes.h>

#include <array>

namespace kx::host {
namespace {

struct UsageKey {
  std::uint16_t usage;
  std::uint16_t key;
};

// The keyboard page as the HID usage tables name it, beside the key of the
// same name.
constexpr std::array kUsageKeys{
    UsageKey{0x04, KEY_A},          UsageKey{0x05, KEY_B},         UsageKey{0x06, KEY_C},
    UsageKey{0x07, KEY_D},          UsageKey{0x08, KEY_E},         UsageKey{0x09, KEY_F},
    UsageKey{0x0A, KEY_G},          UsageKey{0x0B, KEY_H},         UsageKey{0x0C, KEY_I},
    UsageKey{0x0D, KEY_J},          UsageKey{0x0E, KEY_K},         UsageKey{0x0F, KEY_L},
    UsageKey{0x10, KEY_M},          UsageKey{0x11, KEY_N},         UsageKey{0x12, KEY_O},
    UsageKey{0x13, KEY_P},          UsageKey{0x14, KEY_Q},         UsageKey{0x15, KEY_R},
    UsageKey{0x16, KEY_S},          UsageKey{0x17, KEY_T},         UsageKey{0x18, KEY_U},
    UsageKey{0x19, KEY_V},          UsageKey{0x1A, KEY_W},         UsageKey{0x1B, KEY_X},
    UsageKey{0x1C, KEY_Y},          UsageKey{0x1D, KEY_Z},         UsageKey{0x1E, KEY_1},
    UsageKey{0x1F, KEY_2},          UsageKey{0x20, KEY_3},         UsageKey{0x21, KEY_4},
    UsageKey{0x22, KEY_5},          UsageKey{0x23, KEY_6},         UsageKey{0x24, KEY_7},
    UsageKey{0x25, KEY_8},          UsageKey{0x26, KEY_9},         UsageKey{0x27, KEY_0},
    UsageKey{0x28, KEY_ENTER},      UsageKey{0x29, KEY_ESC},       UsageKey{0x2A, KEY_BACKSPACE},
    UsageKey{0x2B, KEY_TAB},        UsageKey{0x2C, KEY_SPACE},     UsageKey{0x2D, KEY_MINUS},
    UsageKey{0x2E, KEY_EQUAL},      UsageKey{0x2F, KEY_LEFTBRACE}, UsageKey{0x30, KEY_RIGHTBRACE},
    UsageKey{0x31, KEY_BACKSLASH},  UsageKey{0x32, KEY_BACKSLASH}, UsageKey{0x33, KEY_SEMICOLON},
    UsageKey{0x34, KEY_APOSTROPHE}, UsageKey{0x35, KEY_GRAVE},     UsageKey{0x36, KEY_COMMA},
    UsageKey{0x37, KEY_DOT},        UsageKey{0x38, KEY_SLASH},     UsageKey{0x39, KEY_CAPSLOCK},
    UsageKey{0x3A, KEY_F1},         UsageKey{0x3B, KEY_F2},        UsageKey{0x3C, KEY_F3},
    UsageKey{0x3D, KEY_F4},         UsageKey{0x3E, KEY_F5},        UsageKey{0x3F, KEY_F6},
    UsageKey{0x40, KEY_F7},         UsageKey{0x41, KEY_F8},        UsageKey{0x42, KEY_F9},
    UsageKey{0x43, KEY_F10},        UsageKey{0x44, KEY_F11},       UsageKey{0x45, KEY_F12},
    UsageKey{0x46, KEY_SYSRQ},      UsageKey{0x47, KEY_SCROLLLOCK}, UsageKey{0x48, KEY_PAUSE},
    UsageKey{0x49, KEY_INSERT},     UsageKey{0x4A, KEY_HOME},      UsageKey{0x4B, KEY_PAGEUP},
    UsageKey{0x4C, KEY_DELETE},     UsageKey{0x4D, KEY_END},       UsageKey{0x4E, KEY_PAGEDOWN},
    UsageKey{0x4F, KEY_RIGHT},      UsageKey{0x50, KEY_LEFT},      UsageKey{0x51, KEY_DOWN},
    UsageKey{0x52, KEY_UP},         UsageKey{0x53, KEY_NUMLOCK},   UsageKey{0x54, KEY_KPSLASH},
    UsageKey{0x55, KEY_KPASTERISK}, UsageKey{0x56, KEY_KPMINUS},   UsageKey{0x57, KEY_KPPLUS},
    UsageKey{0x58, KEY_KPENTER},    UsageKey{0x59, KEY_KP1},       UsageKey{0x5A, KEY_KP2},
    UsageKey{0x5B, KEY_KP3},        UsageKey{0x5C, KEY_KP4},       UsageKey{0x5D, KEY_KP5},
    UsageKey{0x5E, KEY_KP6},        UsageKey{0x5F, KEY_KP7},       UsageKey{0x60, KEY_KP8},
    UsageKey{0x61, KEY_KP9},        UsageKey{0x62, KEY_KP0},       UsageKey{0x63, KEY_KPDOT},
    UsageKey{0x64, KEY_102ND},      UsageKey{0x65, KEY_COMPOSE},   UsageKey{0x66, KEY_POWER},
    UsageKey{0x67, KEY_KPEQUAL},    UsageKey{0x68, KEY_F13},       UsageKey{0x69, KEY_F14},
    UsageKey{0x6A, KEY_F15},        UsageKey{0x6B, KEY_F16},       UsageKey{0x6C, KEY_F17},
    UsageKey{0x6D, KEY_F18},        UsageKey{0x6E, KEY_F19},       UsageKey{0x6F, KEY_F20},
    UsageKey{0x70, KEY_F21},        UsageKey{0x71, KEY_F22},       UsageKey{0x72, KEY_F23},
    UsageKey{0x73, KEY_F24},        UsageKey{0xE0, KEY_LEFTCTRL},  UsageKey{0xE1, KEY_LEFTSHIFT},
    UsageKey{0xE2, KEY_LEFTALT},    UsageKey{0xE3, KEY_LEFTMETA},  UsageKey{0xE4, KEY_RIGHTCTRL},
    UsageKey{0xE5, KEY_RIGHTSHIFT}, UsageKey{0xE6, KEY_RIGHTALT},  UsageKey{0xE7, KEY_RIGHTMETA},
};

constexpr std::uint32_t kKeyboardPage = 0x07;

}  // namespace

std::optional<unsigned> linuxKeyOfHidUsage(std::uint32_t usage) {
  const std::uint32_t page = usage >> 16;
  if (page != 0 && page != kKeyboardPage) return std::nullopt;
  const std::uint32_t id = usage & 0xFFFF;
  for (const auto& entry : kUsageKeys)
    if (entry.usage == id) return entry.key;
  return std::nullopt;
}

}  // namespace kx::host
