#include "native/library.hpp"

#include <charconv>

#include <fmt/format.h>

#include "ar_drivers/config.hpp"
#include "ar_drivers/detection.hpp"
#include "ar_drivers/events.hpp"
#include "base/fatal.hpp"
#include "bridge/api.hpp"
#include "bridge/reply.hpp"
#include "bridge/shared_records.hpp"
#include "common_qor/cli_args.hpp"
#include "common_qor/json/json.hpp"
#include "native/services.hpp"

namespace kx::native {

using bridge::Decoded;
using bridge::WireReader;
namespace call = bridge::call;

Library::Library(Platform platform) : platform_(std::move(platform)) {
  worker_ = std::jthread([this](std::stop_token stop) { worker_loop(stop); });
}

Library::~Library() {
  // At unload the caller's ports may be gone already: post nothing more.
  set_poster(nullptr);
  // An open picker gives up, so that its thread can be joined.
  shutdown_.request_stop();
  worker_.request_stop();
  queue_cv_.notify_all();
  if (worker_.joinable()) worker_.join();
  {
    std::list<Helper> helpers;
    {
      std::lock_guard lock(queue_mutex_);
      helpers.swap(helpers_);
    }
    helpers.clear();  // joins
  }
  sockets.clear();
  glasses.clear();
  displays.clear();
  capture_targets.clear();
  gamepads.clear();
  imu_configs.clear();
  setup_managers.clear();
  setup_states.clear();
}

void Library::set_poster(Poster poster) {
  std::lock_guard lock(poster_mutex_);
  poster_ = std::move(poster);
}

void Library::post(std::int64_t port, std::span<const std::uint8_t> frame) {
  Poster p;
  {
    std::lock_guard lock(poster_mutex_);
    p = poster_;
  }
  if (p) p(port, frame);
}

void Library::worker_loop(std::stop_token stop) {
  kx::set_thread_name("kelmoxr_native");
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      queue_cv_.wait(lock, stop, [&] { return !queue_.empty(); });
      if (queue_.empty()) return;  // stop requested
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

void Library::reap_helpers_locked() {
  helpers_.remove_if([](const Helper& h) { return h.done->load(); });
}

void Library::call_async(std::int32_t id, std::int64_t port, std::vector<std::uint8_t> request) {
  auto task = [this, id, port, request = std::move(request)] {
    auto frame = run(id, request);
    post(port, frame);
  };
  std::lock_guard lock(queue_mutex_);
  // Calls that wait on the user or on another program get a thread of their
  // own so that they hold up nothing else.
  if (id == call::kShowTargetPicker || id == call::kRunAsAdmin) {
    reap_helpers_locked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    helpers_.push_back(Helper{done, std::jthread([task = std::move(task), done] {
                                task();
                                done->store(true);
                              })});
    return;
  }
  queue_.push_back(std::move(task));
  queue_cv_.notify_one();
}

std::vector<std::uint8_t> Library::call_sync(std::int32_t id, std::span<const std::uint8_t> request) {
  return run(id, request);
}

// --- the calls -------------------------------------------------------------------

namespace {

std::vector<std::uint8_t> bad_request(const bridge::DecodeError& e) {
  return bridge::panic_frame(fmt::format("cannot read the call's arguments: {}", bridge::to_string(e)));
}

std::vector<std::uint8_t> unit_frame() { return bridge::success_frame(bridge::Unit{}); }

/// Reads the receiving object of a call; the count the caller raised for the
/// call is lowered when the call is done.
template <class T>
class CallObject {
 public:
  CallObject(ObjectRegistry<T>& registry, WireReader& r) : registry_(registry) {
    auto a = r.u64();
    if (!a) {
      error_ = bad_request(a.error());
      return;
    }
    address_ = *a;
    object_ = registry_.get(address_);
    if (!object_) error_ = bridge::panic_frame(fmt::format("unknown library object {:#x}", address_));
  }
  ~CallObject() {
    if (object_) registry_.release(address_);
  }
  CallObject(const CallObject&) = delete;
  CallObject& operator=(const CallObject&) = delete;
  explicit operator bool() const { return object_ != nullptr; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_.get(); }
  std::vector<std::uint8_t> error() const { return error_; }

 private:
  ObjectRegistry<T>& registry_;
  std::uint64_t address_ = 0;
  std::shared_ptr<T> object_;
  std::vector<std::uint8_t> error_;
};

template <class T>
Decoded<T> arg(WireReader& r) {
  return bridge::decode<T>(r);
}

std::optional<std::int64_t> sink_port(const std::string& text) {
  std::int64_t port = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), port);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || port <= 0) return std::nullopt;
  return port;
}

template <class Shared, class App>
std::vector<std::uint8_t> to_json_frame(const App& value) {
  auto shared = bridge::convert<Shared>(value);
  if (!shared) return bridge::panic_frame(shared.error());
  return bridge::success_frame(json::to_string(*shared));
}

bridge::ArDevice virtual_device() {
  return {"virtual", "Virtual Device", "Virtual", 0, 0, bridge::ar_device_type::Virtual{}};
}

std::vector<std::string> known_monitor_names() { return {"XREAL", "Nreal", "Rokid", "RayNeo", "Zembra"}; }

}  // namespace

std::vector<std::uint8_t> Library::run(std::int32_t id, std::span<const std::uint8_t> request) try {
  WireReader r(request);
  switch (id) {
    case call::kInitApp: {
      // Virtual displays belong to one running application: any there are
      // now were left by a run that was killed before it could close.
      if (platform_.virtual_displays) {
        if (auto done = platform_.virtual_displays->remove_all(); !done)
          KX_WARN(kLogDisplays, "cannot remove the virtual displays of an earlier run: {}", done.error());
      }
      return unit_frame();
    }

    // --- saved display setups
    case call::kLoadDisplaySetupManager:
      return bridge::success_frame(setup_managers.add(std::make_shared<DisplaySetupManager>(*this)));
    case call::kGetAllSetups: {
      CallObject<DisplaySetupManager> m(setup_managers, r);
      if (!m) return m.error();
      std::vector<std::pair<std::string, std::vector<bridge::ObjectResult>>> out;
      auto setups = m->load();
      if (!setups) return bridge::error_frame(setups.error());
      std::vector<std::string> names;
      for (const auto& [name, _] : setups->setups) names.push_back(name);
      std::sort(names.begin(), names.end());
      for (const auto& name : names) {
        std::vector<bridge::ObjectResult> states;
        for (const auto& s : setups->setups.at(name))
          states.push_back(setup_states.add(std::make_shared<DisplaySetupStateObject>(DisplaySetupStateObject{s})));
        out.emplace_back(name, std::move(states));
      }
      return bridge::success_frame(out);
    }
    case call::kGetSetupRenderingWindows: {
      CallObject<DisplaySetupManager> m(setup_managers, r);
      if (!m) return m.error();
      auto name = arg<std::string>(r);
      if (!name) return bad_request(name.error());
      auto setups = m->load();
      if (!setups) return bridge::error_frame(setups.error());
      std::vector<bridge::RenderingWindow> out;
      if (auto it = setups->setups.find(*name); it != setups->setups.end()) {
        for (const auto& s : it->second) {
          auto w = bridge::convert<bridge::RenderingWindow>(s.rendering_window);
          if (!w) return bridge::panic_frame(w.error());
          out.push_back(std::move(*w));
        }
      }
      return bridge::success_frame(out);
    }
    case call::kRemoveSetup: {
      CallObject<DisplaySetupManager> m(setup_managers, r);
      if (!m) return m.error();
      auto name = arg<std::string>(r);
      if (!name) return bad_request(name.error());
      auto done = m->remove(*name);
      if (!done) return bridge::error_frame(done.error());
      return unit_frame();
    }

    // --- glasses and USB devices
    case call::kNewGlassesService: return bridge::success_frame(glasses.add(std::make_shared<GlassesService>(*this)));
    case call::kGetConnectedDevices: {
      CallObject<GlassesService> g(glasses, r);
      if (!g) return g.error();
      return bridge::success_frame(g->connected_devices());
    }
    case call::kListUsbDevices: {
      CallObject<GlassesService> g(glasses, r);
      if (!g) return g.error();
      return bridge::success_frame(g->usb_devices());
    }
    case call::kSetGlassesListener: {
      CallObject<GlassesService> g(glasses, r);
      if (!g) return g.error();
      auto sink = arg<std::string>(r);
      if (!sink) return bad_request(sink.error());
      auto port = sink_port(*sink);
      if (!port) return bridge::panic_frame(fmt::format("not a stream sink: {}", *sink));
      g->add_listener(*port);
      return unit_frame();
    }
    case call::kHasNativeUltrawideAnd3Dof: {
      auto product = arg<std::uint16_t>(r);
      if (!product) return bad_request(product.error());
      auto vendor = arg<std::uint16_t>(r);
      if (!vendor) return bad_request(vendor.error());
      // The XREAL One family renders its own ultrawide picture and tracks
      // the head itself.
      bool native = false;
      if (auto type = ar_drivers::classify_usb_device(*product, *vendor))
        native = std::holds_alternative<ar_drivers::ar_device_type::XrealOne>(*type);
      return bridge::success_frame(native);
    }
    case call::kUsbDevicesToJson: {
      auto devices = arg<std::vector<bridge::UsbDevice>>(r);
      if (!devices) return bad_request(devices.error());
      json::Value::Array list;
      for (const auto& d : *devices) {
        json::Value::Array interfaces;
        for (const auto& i : d.interfaces)
          interfaces.push_back(json::Value(json::Value::Object{{"interfaceNumber", json::Value(i.interfaceNumber)},
                                                    {"interfaceName", json::Value(i.interfaceName)}}));
        list.push_back(json::Value(json::Value::Object{{"vendorId", json::Value(d.vendorId)},
                                            {"productId", json::Value(d.productId)},
                                            {"product", json::Value(d.product)},
                                            {"manufacturer", json::Value(d.manufacturer)},
                                            {"serialNumber", json::Value(d.serialNumber)},
                                            {"interfaces", json::Value(std::move(interfaces))}}));
      }
      return bridge::success_frame(json::to_string(json::Value(std::move(list))));
    }
    case call::kRemoteDevice: {
      auto address = arg<std::string>(r);
      if (!address) return bad_request(address.error());
      auto name = arg<std::string>(r);
      if (!name) return bad_request(name.error());
      return bridge::success_frame(
          bridge::ArDevice{"remote:" + *address, *name, "Remote", 0, 0, bridge::ar_device_type::Remote{*address}});
    }
    case call::kVirtualDevice: return bridge::success_frame(virtual_device());

    // --- IMU configuration
    case call::kNewImuConfigPersistent:
      return bridge::success_frame(imu_configs.add(std::make_shared<ImuConfigPersistent>(*this)));
    case call::kGetImuConfigValue: {
      CallObject<ImuConfigPersistent> c(imu_configs, r);
      if (!c) return c.error();
      auto v = c->get();
      if (!v) return bridge::error_frame(v.error());
      return bridge::success_frame(*v);
    }
    case call::kSaveImuConfigValue: {
      CallObject<ImuConfigPersistent> c(imu_configs, r);
      if (!c) return c.error();
      auto v = arg<bridge::ImuConfig>(r);
      if (!v) return bad_request(v.error());
      auto done = c->save(*v);
      if (!done) return bridge::error_frame(done.error());
      return unit_frame();
    }
    case call::kRevertImuConfigToDefault: {
      CallObject<ImuConfigPersistent> c(imu_configs, r);
      if (!c) return c.error();
      auto done = c->revert();
      if (!done) return bridge::error_frame(done.error());
      return unit_frame();
    }

    // --- capture targets
    case call::kNewCaptureTargetService:
      return bridge::success_frame(capture_targets.add(std::make_shared<CaptureTargetService>(*this)));
    case call::kShowTargetPicker: {
      CallObject<CaptureTargetService> c(capture_targets, r);
      if (!c) return c.error();
      return bridge::success_frame(c->show_picker());
    }
    case call::kDisposeTarget: {
      CallObject<CaptureTargetService> c(capture_targets, r);
      if (!c) return c.error();
      auto target = arg<std::uint32_t>(r);
      if (!target) return bad_request(target.error());
      c->dispose(*target);
      return unit_frame();
    }

    // --- the renderer's socket
    case call::kNewSocketService:
      return bridge::success_frame(sockets.add(std::make_shared<SocketService>(*this, platform_.socket_path)));
    case call::kClientMessages: {
      CallObject<SocketService> s(sockets, r);
      if (!s) return s.error();
      auto sink = arg<std::string>(r);
      if (!sink) return bad_request(sink.error());
      auto port = sink_port(*sink);
      if (!port) return bridge::panic_frame(fmt::format("not a stream sink: {}", *sink));
      s->add_sink(*port);
      return unit_frame();
    }
    case call::kSendEvent: {
      CallObject<SocketService> s(sockets, r);
      if (!s) return s.error();
      auto message = arg<bridge::ServerMessage>(r);
      if (!message) return bad_request(message.error());
      auto sent = s->send_event(*message);
      if (!sent) return bridge::error_frame(sent.error());
      return unit_frame();
    }
    case call::kStartServer: {
      CallObject<SocketService> s(sockets, r);
      if (!s) return s.error();
      auto started = s->start_server();
      if (!started) return bridge::error_frame(started.error());
      return unit_frame();
    }

    // --- the virtual game pad
    case call::kNewVigemService: return bridge::success_frame(gamepads.add(std::make_shared<VigemService>(*this)));
    case call::kConnectXbox360:
    case call::kDisconnectGamepad: {
      CallObject<VigemService> g(gamepads, r);
      if (!g) return g.error();
      auto done = id == call::kConnectXbox360 ? g->connect() : g->disconnect();
      if (!done) return bridge::error_frame(done.error());
      return unit_frame();
    }
    case call::kIsGamepadConnected: {
      CallObject<VigemService> g(gamepads, r);
      if (!g) return g.error();
      return bridge::success_frame(g->connected());
    }
    case call::kUpdateGamepad: {
      CallObject<VigemService> g(gamepads, r);
      if (!g) return g.error();
      auto state = arg<bridge::VigemXboxGamepadState>(r);
      if (!state) return bad_request(state.error());
      auto done = g->update(*state);
      if (!done) return bridge::error_frame(done.error());
      return unit_frame();
    }
    case call::kGetDriverVersion: {
      auto path = arg<std::string>(r);
      if (!path) return bad_request(path.error());
      // The pad's bus driver is uinput here; asked for the ViGEmBus driver
      // file, answer whether uinput can be used.
      std::optional<std::string> version;
      std::string lower = *path;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (lower.size() >= 12 && lower.ends_with("vigembus.sys") && platform_.gamepads->installed())
        version = "uinput";
      return bridge::success_frame(version);
    }

    // --- virtual displays and monitors
    case call::kNewVirtualDisplay:
      return bridge::success_frame(displays.add(std::make_shared<VirtualDisplayService>(*this)));
    case call::kAddVirtualDisplay: {
      CallObject<VirtualDisplayService> d(displays, r);
      if (!d) return d.error();
      auto config = arg<bridge::VirtualDisplayConfig>(r);
      if (!config) return bad_request(config.error());
      auto id = d->add(*config);
      if (!id) return bridge::error_frame(id.error());
      return bridge::success_frame(*id);
    }
    case call::kCheckDriverInstalled: {
      CallObject<VirtualDisplayService> d(displays, r);
      if (!d) return d.error();
      return bridge::success_frame(true);
    }
    case call::kGetVirtualDisplayIds: {
      CallObject<VirtualDisplayService> d(displays, r);
      if (!d) return d.error();
      return bridge::success_frame(d->ids());
    }
    case call::kRemoveAllVirtualDisplays: {
      CallObject<VirtualDisplayService> d(displays, r);
      if (!d) return d.error();
      auto done = d->remove_all();
      if (!done) return bridge::error_frame(done.error());
      return unit_frame();
    }
    case call::kRemoveVirtualDisplay: {
      CallObject<VirtualDisplayService> d(displays, r);
      if (!d) return d.error();
      auto display = arg<std::uint32_t>(r);
      if (!display) return bad_request(display.error());
      auto done = d->remove(*display);
      if (!done) return bridge::error_frame(done.error());
      return unit_frame();
    }
    case call::kPointerCanEnter: {
      CallObject<VirtualDisplayService> d(displays, r);
      if (!d) return d.error();
      auto display = arg<std::uint32_t>(r);
      if (!display) return bad_request(display.error());
      return bridge::success_frame(d->pointer_can_enter(*display));
    }
    case call::kGetRenderingWindows: return bridge::success_frame(rendering_windows(*this));
    case call::kGetKnownMonitorNames: return bridge::success_frame(known_monitor_names());

    // --- texts in the renderer's JSON forms
    case call::kArDeviceTypeToJsonString: {
      auto v = arg<bridge::ArDeviceType>(r);
      if (!v) return bad_request(v.error());
      return to_json_frame<ar_drivers::ArDeviceType>(*v);
    }
    case call::kGlassesConfigToJsonString: {
      auto v = arg<bridge::GlassesConfig>(r);
      if (!v) return bad_request(v.error());
      return to_json_frame<ar_drivers::GlassesConfig>(*v);
    }
    case call::kImuFilterTypeToJsonString: {
      auto v = arg<bridge::ImuFilterType>(r);
      if (!v) return bad_request(v.error());
      return to_json_frame<ar_driver_utils::events::ImuFilterType>(*v);
    }
    case call::kImuFilterTypeFromJsonString: {
      auto text = arg<std::string>(r);
      if (!text) return bad_request(text.error());
      auto shared = json::from_str<ar_driver_utils::events::ImuFilterType>(*text);
      if (!shared) return bridge::error_frame(shared.error().to_string());
      auto v = bridge::convert<bridge::ImuFilterType>(*shared);
      if (!v) return bridge::error_frame(v.error());
      return bridge::success_frame(*v);
    }
    case call::kStringifyCliArgs: {
      auto v = arg<bridge::CliArgs>(r);
      if (!v) return bad_request(v.error());
      auto shared = bridge::convert<common_qor::CliArgs>(*v);
      std::optional<std::string> text;
      if (shared) text = json::to_string(*shared);
      return bridge::success_frame(text);
    }
    case call::kImmersiveAssetToJson: {
      auto v = arg<bridge::ImmersiveAsset>(r);
      if (!v) return bad_request(v.error());
      return bridge::success_frame(json::to_string(common_qor::ImmersiveAsset{v->name, v->path}));
    }
    case call::kImmersiveAssetFromJson: {
      auto text = arg<std::string>(r);
      if (!text) return bad_request(text.error());
      auto asset = json::from_str<common_qor::ImmersiveAsset>(*text);
      if (!asset) return bridge::error_frame(asset.error().to_string());
      return bridge::success_frame(bridge::ImmersiveAsset{asset->name, asset->path});
    }

    // --- the rest
    case call::kBaseStorageDirectory: return bridge::success_frame(platform_.storage_dir());
    case call::kGetLogPath: return bridge::success_frame(std::optional<std::string>{});
    case call::kHasAccessibilityPermission:
    case call::kRequestAccessibilityPermission:
      // X11 asks no permission for input control.
      return bridge::success_frame(true);
    case call::kRunAsAdmin: {
      auto program = arg<std::string>(r);
      if (!program) return bad_request(program.error());
      auto arguments = arg<std::optional<std::string>>(r);
      if (!arguments) return bad_request(arguments.error());
      auto folder = arg<std::string>(r);
      if (!folder) return bad_request(folder.error());
      auto done = run_as_admin(platform_.library_folder, *program, *arguments, *folder);
      if (!done) return bridge::error_frame(done.error());
      return unit_frame();
    }
    default: return bridge::panic_frame(fmt::format("unknown call {}", id));
  }
} catch (const std::exception& e) {
  return bridge::panic_frame(e.what());
} catch (...) {
  return bridge::panic_frame("unknown failure");
}

}  // namespace kx::native
