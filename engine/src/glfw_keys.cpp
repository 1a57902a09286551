// GLFW key codes (US-layout positions) to W3C key codes.
#include "glfw_keys.hpp"

#include <GLFW/glfw3.h>

namespace kx::engine {

std::optional<KeyCode> key_code_from_glfw(int key) {
  if (key >= GLFW_KEY_A && key <= GLFW_KEY_Z) {
    return static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (key - GLFW_KEY_A));
  }
  if (key >= GLFW_KEY_0 && key <= GLFW_KEY_9) {
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + (key - GLFW_KEY_0));
  }
  if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) {
    return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (key - GLFW_KEY_F1));
  }
  if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) {
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Numpad0) + (key - GLFW_KEY_KP_0));
  }
  switch (key) {
    case GLFW_KEY_SPACE: return KeyCode::Space;
    case GLFW_KEY_APOSTROPHE: return KeyCode::Quote;
    case GLFW_KEY_COMMA: return KeyCode::Comma;
    case GLFW_KEY_MINUS: return KeyCode::Minus;
    case GLFW_KEY_PERIOD: return KeyCode::Period;
    case GLFW_KEY_SLASH: return KeyCode::Slash;
    case GLFW_KEY_SEMICOLON: return KeyCode::Semicolon;
    case GLFW_KEY_EQUAL: return KeyCode::Equal;
    case GLFW_KEY_LEFT_BRACKET: return KeyCode::BracketLeft;
    case GLFW_KEY_BACKSLASH: return KeyCode::Backslash;
    case GLFW_KEY_RIGHT_BRACKET: return KeyCode::BracketRight;
    case GLFW_KEY_GRAVE_ACCENT: return KeyCode::Backquote;
    case GLFW_KEY_WORLD_1: return KeyCode::IntlBackslash;
    case GLFW_KEY_ESCAPE: return KeyCode::Escape;
    case GLFW_KEY_ENTER: return KeyCode::Enter;
    case GLFW_KEY_TAB: return KeyCode::Tab;
    case GLFW_KEY_BACKSPACE: return KeyCode::Backspace;
    case GLFW_KEY_INSERT: return KeyCode::Insert;
    case GLFW_KEY_DELETE: return KeyCode::Delete;
    case GLFW_KEY_RIGHT: return KeyCode::ArrowRight;
    case GLFW_KEY_LEFT: return KeyCode::ArrowLeft;
    case GLFW_KEY_DOWN: return KeyCode::ArrowDown;
    case GLFW_KEY_UP: return KeyCode::ArrowUp;
    case GLFW_KEY_PAGE_UP: return KeyCode::PageUp;
    case GLFW_KEY_PAGE_DOWN: return KeyCode::PageDown;
    case GLFW_KEY_HOME: return KeyCode::Home;
    case GLFW_KEY_END: return KeyCode::End;
    case GLFW_KEY_CAPS_LOCK: return KeyCode::CapsLock;
    case GLFW_KEY_SCROLL_LOCK: return KeyCode::ScrollLock;
    case GLFW_KEY_NUM_LOCK: return KeyCode::NumLock;
    case GLFW_KEY_PRINT_SCREEN: return KeyCode::PrintScreen;
    case GLFW_KEY_PAUSE: return KeyCode::Pause;
    case GLFW_KEY_KP_DECIMAL: return KeyCode::NumpadDecimal;
    case GLFW_KEY_KP_DIVIDE: return KeyCode::NumpadDivide;
    case GLFW_KEY_KP_MULTIPLY: return KeyCode::NumpadMultiply;
    case GLFW_KEY_KP_SUBTRACT: return KeyCode::NumpadSubtract;
    case GLFW_KEY_KP_ADD: return KeyCode::NumpadAdd;
    case GLFW_KEY_KP_ENTER: return KeyCode::NumpadEnter;
    case GLFW_KEY_KP_EQUAL: return KeyCode::NumpadEqual;
    case GLFW_KEY_LEFT_SHIFT: return KeyCode::ShiftLeft;
    case GLFW_KEY_LEFT_CONTROL: return KeyCode::ControlLeft;
    case GLFW_KEY_LEFT_ALT: return KeyCode::AltLeft;
    case GLFW_KEY_LEFT_SUPER: return KeyCode::SuperLeft;
    case GLFW_KEY_RIGHT_SHIFT: return KeyCode::ShiftRight;
    case GLFW_KEY_RIGHT_CONTROL: return KeyCode::ControlRight;
    case GLFW_KEY_RIGHT_ALT: return KeyCode::AltRight;
    case GLFW_KEY_RIGHT_SUPER: return KeyCode::SuperRight;
    case GLFW_KEY_MENU: return KeyCode::ContextMenu;
    default: return std::nullopt;
  }
}

}  // namespace kx::engine
