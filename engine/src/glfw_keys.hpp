#pragma once
#include <optional>

#include "engine/input.hpp"

namespace kx::engine {

/// The W3C key code of a GLFW key; empty for keys GLFW does not name.
std::optional<KeyCode> key_code_from_glfw(int key);

}  // namespace kx::engine
