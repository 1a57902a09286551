#pragma once
// The host's command line: every argument after the program name goes to the
// control application.

#include <string>
#include <vector>

namespace kx::host {

/// The arguments after the program name, in order. An argument that is not
/// valid UTF-8 becomes an empty text (the application takes UTF-8 only).
std::vector<std::string> commandLineArguments(int argc, const char* const* argv);

/// The first argument that is a link of the kelmoxr URL scheme (the scheme
/// compared without case), or empty.
std::string findDeepLink(const std::vector<std::string>& args);

}  // namespace kx::host
