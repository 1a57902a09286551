#pragma once
// Log target of game mode.

#include <string_view>

namespace kx::game_mode {
inline constexpr std::string_view kLog = "kelmoxr_app::game_mode";
}
