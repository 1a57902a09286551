#pragma once
// Input simulation: one event injected into the desktop's input as if the
// user had typed, clicked, scrolled or moved the pointer (`simulate`), or
// delivered straight to one window without touching the input queue or the
// focus (`simulate_to_window`).
//
// Both first build the input records or window messages of win_input.hpp,
// then hand each to the X server: through XTest for `simulate`, as
// synthetic events (XSendEvent) for `simulate_to_window`. Keys go by their
// scan code (by their virtual-key code when it is 0) to the X key code of
// that key; wheel amounts become clicks of the wheel buttons.
//
// Thread: any thread may call; the default X connections are shared and
// serialised. Nothing is logged; callers print the error themselves.

#include <optional>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "input_events/input_event.hpp"
#include "input_events/win_input.hpp"
#include "platform/input_sim.hpp"
#include "platform/window_messages.hpp"

namespace kx::input_events {

/// Injects one event through XTest on $DISPLAY.
/// Errors: see `win::input_records`; also no X display, and any record that
/// the server does not take (a failed first wheel record stops the second).
tl::expected<void, SimulateError> simulate(const InputEventKind& kind);
/// The same through any input simulation.
tl::expected<void, SimulateError> simulate(const InputEventKind& kind, platform::InputSim& sim);

/// Posts the messages of one event to the window `target` designates, on
/// $DISPLAY.
/// Errors: no such window, see `win::window_messages`, and a failed post.
tl::expected<void, SimulateError> simulate_to_window(const InputEventKind& kind, const WindowTarget& target);
/// The same through any window messenger.
tl::expected<void, SimulateError> simulate_to_window(const InputEventKind& kind, const WindowTarget& target,
                                                     platform::WindowMessenger& windows);

/// The window a name designates among the top-level windows (top first): a
/// window whose class (instance or class name of WM_CLASS) equals the name,
/// else one whose title equals it, both regardless of case; when the one
/// found is hidden, or none was, the first visible window with a valid,
/// non-empty title that contains the name regardless of case.
std::optional<platform::WindowId> find_window_by_name(std::string_view name,
                                                      const std::vector<platform::TopLevelWindow>& windows);

}  // namespace kx::input_events
