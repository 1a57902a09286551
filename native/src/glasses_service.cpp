#include "base/fatal.hpp"
#include "bridge/reply.hpp"
#include "native/services.hpp"

namespace kx::native {

using namespace std::chrono_literals;

GlassesService::GlassesService(Library& lib) : lib_(lib), sinks_(lib) {
  thread_ = std::jthread([this](std::stop_token stop) { watch(stop); });
}

GlassesService::~GlassesService() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  sinks_.end_all();
}

std::vector<bridge::ArDevice> GlassesService::connected_devices() { return lib_.platform().devices->connected_glasses(); }

std::vector<bridge::UsbDevice> GlassesService::usb_devices() { return lib_.platform().devices->usb_devices(); }

void GlassesService::add_listener(std::int64_t port) {
  // Reading the list and registering the listener happen under the lock the
  // watcher takes to hand out a change, so the change either is in this
  // first list or reaches the listener after it.
  std::lock_guard lock(mutex_);
  auto list = connected_devices();
  // A change the watcher has not handed out yet goes to the others too.
  if (last_ && *last_ != list) sinks_.send(bridge::success_frame(list));
  last_ = list;
  lib_.post(port, bridge::success_frame(list));
  sinks_.add(port);
}

void GlassesService::watch(std::stop_token stop) {
  kx::set_thread_name("kelmoxr_glasses");
  while (!stop.stop_requested()) {
    lib_.platform().devices->wait_for_change(stop, 2s);
    if (stop.stop_requested()) return;
    std::lock_guard lock(mutex_);
    if (!last_) continue;  // nobody listens yet
    auto list = connected_devices();
    if (last_ == list) continue;
    last_ = list;
    sinks_.send(bridge::success_frame(list));
  }
}

}  // namespace kx::native
