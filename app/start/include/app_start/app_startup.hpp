#pragma once
// The control application's start-up and shut-down.
//
// AppStartup::initialize runs the start in its fixed order:
//   1  load the native services library and run its initialiser
//   2  the toolkit's binding and 3 the pointer lock (nothing to prepare here)
//   4  the window management
//   5  release every global hotkey of the application
//   6  the log (in the folder the native library names, else the
//      documents folder) and the three common services
//   7  the web-view environment
//   8-17  the services (AppServices::initialize), then a renderer left over
//      from an earlier run is stopped
//   19 the window gets its title "KelmoXR" and is shown
// and fails with the first step's error; nothing after a failed step runs.
//
// MainAppState intercepts closing the window: it stops the renderer,
// removes the virtual displays the driver reports (under the progress
// indicator) and only then destroys the window.
//
// Thread: the event loop's thread only.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app_common/result.hpp"
#include "app_common/task.hpp"
#include "app_services/app_services.hpp"

namespace kx::app {

/// The main window as the start-up and the close sequence use it.
class StartWindow {
 public:
  virtual ~StartWindow() = default;
  virtual Task<void> waitUntilReadyToShow() = 0;
  virtual void setTitle(const QString& title) = 0;
  virtual void show() = 0;
  virtual void setPreventClose(bool prevent) = 0;
  virtual bool isPreventClose() const = 0;
  /// Replaces the listener of close requests (null: none).
  virtual void setCloseListener(std::function<void()> listener) = 0;
  /// Closes the window for good, which ends the program.
  virtual void destroy() = 0;
};

/// The steps of the start that lie outside the services.
struct StartSteps {
  /// Loads the native services library and runs its initialiser.
  std::function<Task<Status>()> loadNativeLibrary;
  /// The folder the native library names for the log, if any.
  std::function<Task<std::optional<QString>>()> logPath;
  /// Starts the log file in that folder (the documents folder for none).
  std::function<void(const std::optional<QString>&)> initLogger;
  /// Prepares the shared web-view environment.
  std::function<void()> initWebView;
};

class AppStartup {
 public:
  static constexpr const char* kWindowTitle = "KelmoXR";

  AppStartup(AppServices& services, StartWindow& window, StartSteps steps)
      : services_(services), window_(window), steps_(std::move(steps)) {}

  /// The start-up sequence; completes once the window has been shown.
  Task<Status> initialize();

 private:
  AppServices& services_;
  StartWindow& window_;
  StartSteps steps_;
};

/// The root view's state: owns the close sequence while it lives.
class MainAppState {
 public:
  /// Listens to the window's close requests and sets prevent-close.
  MainAppState(AppServices& services, StartWindow& window);
  /// Stops listening.
  ~MainAppState();
  MainAppState(const MainAppState&) = delete;
  MainAppState& operator=(const MainAppState&) = delete;

  /// A close request: renderer stopped (not awaited), virtual displays
  /// removed, then, once the stopped renderer has ended (5 s at most), the
  /// window destroyed. Nothing while prevent-close is off.
  Task<void> onWindowClose();
  Task<void> _cleanupVirtualDisplays();

 private:
  AppServices& services_;
  StartWindow& window_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx::app
