#include "plugins/shutdown.hpp"

#include <thread>

#include "ar_bridge/ar_bridge.hpp"
#include "base/log.hpp"
#include "plugins/console_signal.hpp"

namespace tarvel::plugins {
namespace {

constexpr std::string_view kLog = "tarvel::plugins::shutdown";

}  // namespace

std::atomic<bool>& exit_signal_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::atomic<bool>& exit_prepared() {
  static std::atomic<bool> flag{false};
  return flag;
}

void request_app_exit_on_signal(kx::engine::MessageWriter<kx::engine::AppExit> exit) {
  if (exit_signal_flag().exchange(false)) {
    KX_INFO(kLog, "Exit signal received; requesting AppExit");
    exit.write(kx::engine::AppExit::success());
  }
}

void prepare_app_exit(kx::engine::MessageReader<kx::engine::AppExit> exits,
                      kx::engine::Option<kx::engine::ResMut<kx::ar_bridge::ArBridge>> bridge,
                      kx::engine::Option<kx::engine::ResMut<PassthroughCameraState>> passthrough) {
  if (exits.read().empty()) return;
  if (exit_prepared().exchange(true)) return;
  KX_INFO(kLog, "Preparing tarvel for exit");
  // Screens and captures are stopped here as those parts arrive; server
  // mode has only the bridge. The camera threads end by themselves once
  // stopped; the passthrough plugin waits for them later in this frame.
  if (passthrough) passthrough->stop_workers();
  KX_INFO(kLog, "Shutting down AR bridge");
  if (bridge) bridge->shutdown();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void ShutdownPlugin::build(kx::engine::App& app) const {
  // A second registration (or a failure) leaves the signal path out; the
  // rest of the exit still works.
  (void)set_console_signal_handler([waker = app.waker()] {
    exit_signal_flag().store(true);
    waker.wake();
  });
  app.add_systems(kx::engine::Schedule::Update, request_app_exit_on_signal);
  app.add_systems(kx::engine::Schedule::PostUpdate, prepare_app_exit);
}

}  // namespace tarvel::plugins
