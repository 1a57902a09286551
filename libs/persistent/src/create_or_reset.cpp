#include "persistent/create_or_reset.hpp"

#include <unistd.h>

namespace kx::persistent::detail {

void print_line(std::string_view line) {
  fmt::print(stdout, "{}\n", line);
  std::fflush(stdout);
}

bool delete_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace kx::persistent::detail
