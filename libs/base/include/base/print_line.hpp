#pragma once
// One line on standard output, flushed at once: the renderer's own messages
// that the control application and the tests read as they come.

#include <cstdio>
#include <string>
#include <string_view>

namespace kx {

inline void print_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace kx
