#include "command_line.hpp"

#include "base/text.hpp"

namespace kx::host {

std::vector<std::string> commandLineArguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    std::string_view arg(argv[i]);
    args.emplace_back(is_valid_utf8(arg) ? std::string(arg) : std::string());
  }
  return args;
}

std::string findDeepLink(const std::vector<std::string>& args) {
  constexpr std::string_view kScheme = "kelmoxr:";
  for (const auto& arg : args) {
    if (arg.size() > kScheme.size() && to_lower(std::string_view(arg).substr(0, kScheme.size())) == kScheme)
      return arg;
  }
  return {};
}

}  // namespace kx::host
