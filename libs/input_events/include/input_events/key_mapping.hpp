#pragma once
// Hook keys to the engine's key codes (the W3C `code` names that the key
// bindings and hotkeys store).

#include <optional>

#include "input_events/bindable_key.hpp"
#include "input_events/keys.hpp"

namespace kx::input_events {

/// The engine key code of a hook key: the code of the same name, or the
/// one the system gives its own name ("MetaLeft" is "SuperLeft", "Num1" is
/// "Digit1", "Return" is "Enter" ...). None for `Execute`, `Separator`,
/// `Unknown` and `RawKey`.
std::optional<BindableKey> bindable_key_of(const InputKey& key);

}  // namespace kx::input_events
