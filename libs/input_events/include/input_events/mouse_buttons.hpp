#pragma once
// Mouse buttons as the renderer window (`WindowMouseButton`) and the global
// input hook (`GlobalMouseButton`) report them.

#include <cstdint>
#include <variant>

#include "base/describe.hpp"

namespace kx::input_events {

namespace window_mouse_button {
struct Left {
  bool operator==(const Left&) const = default;
};
KX_VARIANT_UNIT(Left)
struct Right {
  bool operator==(const Right&) const = default;
};
KX_VARIANT_UNIT(Right)
struct Middle {
  bool operator==(const Middle&) const = default;
};
KX_VARIANT_UNIT(Middle)
struct Back {
  bool operator==(const Back&) const = default;
};
KX_VARIANT_UNIT(Back)
struct Forward {
  bool operator==(const Forward&) const = default;
};
KX_VARIANT_UNIT(Forward)
struct Other {
  std::uint16_t value = 0;
  bool operator==(const Other&) const = default;
};
KX_VARIANT_NEWTYPE(Other, value)
using WindowMouseButton = std::variant<Left, Right, Middle, Back, Forward, Other>;
KX_VARIANT_ENUM(WindowMouseButton)
}  // namespace window_mouse_button
using window_mouse_button::WindowMouseButton;

namespace global_mouse_button {
struct Left {
  bool operator==(const Left&) const = default;
};
KX_VARIANT_UNIT(Left)
struct Right {
  bool operator==(const Right&) const = default;
};
KX_VARIANT_UNIT(Right)
struct Middle {
  bool operator==(const Middle&) const = default;
};
KX_VARIANT_UNIT(Middle)
struct Unknown {
  std::uint32_t value = 0;
  bool operator==(const Unknown&) const = default;
};
KX_VARIANT_NEWTYPE(Unknown, value)
using GlobalMouseButton = std::variant<Left, Right, Middle, Unknown>;
KX_VARIANT_ENUM(GlobalMouseButton)
}  // namespace global_mouse_button
using global_mouse_button::GlobalMouseButton;

}  // namespace kx::input_events
