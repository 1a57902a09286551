// The renderer's command line (NUL-separated arguments) and log filter.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ar_server/logger.hpp"
#include "cli/ar_space_args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      args.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  (void)tarvel::data::parse_args(args);
  (void)tarvel::ar_server::parse_log_spec(text);
  return 0;
}
