#pragma once
// What a child process inherits: only the standard streams. Descriptors a
// program opens without close-on-exec (libraries do: a web engine's
// sockets and shared memory, for example) would otherwise stay open in
// every program it starts, and in what outlives it.

#include <string>
#include <vector>

namespace kx {

/// Marks every descriptor above standard error close-on-exec. Meant for a
/// child between fork and exec (QProcess's child process modifier), so it
/// only makes async-signal-safe calls.
void mark_inherited_descriptors_close_on_exec() noexcept;

/// Starts `program` (a path, or a name looked up in PATH) with `args` after
/// its name, on its own: in a session of its own, not this process's child,
/// with standard input from /dev/null and only the standard streams
/// inherited. False when it could not be started.
bool spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace kx
