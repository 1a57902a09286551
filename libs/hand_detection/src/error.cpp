#include "hand_detection/error.hpp"

#include <cstring>

#include <fmt/format.h>

namespace kx::hand_detection {

HandDetectionError HandDetectionError::io(int os_error) {
  return {Kind::Io, fmt::format("{} (os error {})", std::strerror(os_error), os_error), os_error};
}

std::string HandDetectionError::to_string() const {
  switch (kind) {
    case Kind::Vision:
      return "vision: " + text;
    case Kind::Io:
      return "I/O: " + text;
    case Kind::Message:
      break;
  }
  return text;
}

}  // namespace kx::hand_detection
