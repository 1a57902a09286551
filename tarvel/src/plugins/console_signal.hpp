#pragma once
// Console signals: SIGINT, SIGTERM and SIGHUP (interrupt, termination,
// closed terminal) call a routine on a thread of their own, so the routine
// may do anything a normal function may.

#include <functional>

#include <tl/expected.hpp>

namespace tarvel::plugins {

enum class SignalHandlerError { AlreadyRegistered, SystemError };

/// Registers `routine`, called once per received signal. Only one routine
/// per process: a second registration fails.
tl::expected<void, SignalHandlerError> set_console_signal_handler(std::function<void()> routine);

}  // namespace tarvel::plugins
