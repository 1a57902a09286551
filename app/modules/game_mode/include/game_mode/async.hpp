#pragma once
// Completion callbacks of game mode's asynchronous calls. Everything runs on
// the UI thread: a call returns at once and its callback runs later (or at
// once) on that thread with the result or an error text.

#include <functional>

#include <QString>

#include <tl/expected.hpp>

namespace kx::game_mode {

template <class T>
using Result = tl::expected<T, QString>;

template <class T>
using Done = std::function<void(const Result<T>&)>;

}  // namespace kx::game_mode
