#pragma once
// The name of the local socket between the control application and the
// renderer. On Linux it is a Unix stream socket of that name in the user's
// runtime folder ($XDG_RUNTIME_DIR), so both ends derive the same path.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace kx::common_qor {

inline constexpr std::string_view kSocketName = "kelmoxr.sock";

/// The socket's path: $XDG_RUNTIME_DIR/kelmoxr.sock.
/// Errors: a text naming the cause when XDG_RUNTIME_DIR is unset, empty or
/// not an absolute path, or the path is too long for a Unix socket address.
tl::expected<std::string, std::string> socket_name();

}  // namespace kx::common_qor
