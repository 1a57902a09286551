#pragma once
// The control application's entry point, as the host program calls it.
//
// The host loads "libkelmoxr_app.so" from the folder that holds its own
// executable (never from the working folder or a search path), looks up
// `kelmoxr_app_main` and calls it once on the GUI thread, after the
// QApplication, the main window, the host plugins and the event channels
// exist and before the event loop runs. Qt is shared by both sides, so Qt
// objects pass freely.
//
// The app either returns its root widget, which the host puts into the main
// window, or returns null and attaches its view itself later through
// `WindowManager::set_root`. A start-up that fails, now or later, calls
// `Host::fail_start`: the host then reports the failure and ends with a
// non-zero exit code instead of idling without a window. An exception that
// leaves the entry point counts as such a failure.
//
// When the entry point returns a view, the host shows its main window once
// the event loop runs, unless the start failed by then. When it returns
// null, the app shows the window itself once its start-up is done (and
// calls `Host::failStart` if it cannot), so the window never appears empty.

#include <cstdint>

class QWidget;

namespace kx::app_host {
class Host;

/// Bumped whenever the entry point or a facility interface changes shape.
inline constexpr std::uint32_t kAbiVersion = 1;
/// The library the host loads, beside its own executable.
inline constexpr const char* kAppLibraryName = "libkelmoxr_app.so";
/// The entry point's symbol.
inline constexpr const char* kEntryPointName = "kelmoxr_app_main";
}  // namespace kx::app_host

extern "C" {

/// What the entry point receives. Everything lives until the process ends.
struct KxAppStart {
  /// The host's kx::app_host::kAbiVersion.
  std::uint32_t abi_version;
  /// The host's command-line arguments after the program name, in order, as
  /// UTF-8; an argument that is not valid UTF-8 arrives as an empty text.
  /// The host has no options of its own. argv[argc] is null.
  int argc;
  const char* const* argv;
  /// The host's facilities.
  kx::app_host::Host* host;
};

/// The entry point's type; the app exports it under kEntryPointName.
typedef QWidget* (*KxAppMainFn)(const KxAppStart* start);

}  // extern "C"
