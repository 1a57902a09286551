#pragma once
// The keyboard state of the current engine update, as the key-binding
// lookups read it. The engine adapts its keyboard input to this interface.

#include "input_events/bindable_key.hpp"

namespace kx::input_events {

class KeyboardState {
 public:
  virtual ~KeyboardState() = default;
  /// True while the key is held.
  virtual bool pressed(const BindableKey& key) const = 0;
  /// True when the key went down during the current update.
  virtual bool just_pressed(const BindableKey& key) const = 0;
};

}  // namespace kx::input_events
