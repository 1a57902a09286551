#include <cstdio>

#include "base/fatal.hpp"
#include "cli/ar_space_args.hpp"
#include "cli/check_gpu.hpp"

int main(int argc, char** argv) {
  kx::install_fatal_handlers();
  auto args = tarvel::data::parse_command_line(argc, argv);
  if (args.check_gpu) {
    tarvel::data::check_gpu::check_gpu();
    return 0;
  }
  return 0;
}
