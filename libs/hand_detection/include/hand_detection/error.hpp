#pragma once
// The one error type of the hand detection library.

#include <string>
#include <string_view>
#include <utility>

namespace kx::hand_detection {

/// Shown as "vision: <text>" (Vision), "<text>" (Message) or
/// "I/O: <os error text>" (Io).
struct HandDetectionError {
  enum class Kind { Vision, Message, Io };

  Kind kind = Kind::Message;
  std::string text;  // Vision and Message: the text; Io: the OS error's text
  int os_error = 0;  // Io only: errno

  static HandDetectionError vision(std::string text) { return {Kind::Vision, std::move(text), 0}; }
  static HandDetectionError message(std::string text) { return {Kind::Message, std::move(text), 0}; }
  static HandDetectionError io(int os_error);

  std::string to_string() const;
  bool operator==(const HandDetectionError&) const = default;
};

}  // namespace kx::hand_detection
