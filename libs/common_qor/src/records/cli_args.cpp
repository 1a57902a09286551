#include "common_qor/cli_args.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "common_qor/json/json.hpp"

namespace kx::common_qor {

std::optional<CliArgs> parse_cli_args_arg(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto args = kx::json::from_str<CliArgs>(*text);
  if (!args) {
    fmt::print("Failed to parse CLI Args: {}\n", kx::debug(args.error()));
    std::fflush(stdout);
    return std::nullopt;
  }
  fmt::print("Parsed CLI Args: {}\n", kx::debug(*args));
  std::fflush(stdout);
  return *std::move(args);
}

}  // namespace kx::common_qor
