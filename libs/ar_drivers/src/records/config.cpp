#include "ar_drivers/config.hpp"

#include "common_qor/json/json.hpp"

namespace kx::ar_drivers {

std::optional<GlassesConfig> parse_glasses_config_arg(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto config = kx::json::from_str<GlassesConfig>(*text);
  if (!config) return std::nullopt;
  return *std::move(config);
}

}  // namespace kx::ar_drivers
