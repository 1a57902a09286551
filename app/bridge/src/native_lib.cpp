#include "bridge/native_lib.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include <fmt/format.h>

namespace kx::bridge {

// --- NativeLibWire ---------------------------------------------------------------

BridgeResult<CountFns> NativeLibWire::counts(const std::string& type) {
  std::lock_guard lock(mutex_);
  if (auto it = cache_.find(type); it != cache_.end()) return it->second;
  std::string prefix = std::string(KX_NATIVE_COUNT_PREFIX) + type;
  CountFns fns;
  fns.retain = reinterpret_cast<kx_native_count_fn>(dlsym(library_, (prefix + "_retain").c_str()));
  fns.release = reinterpret_cast<kx_native_count_fn>(dlsym(library_, (prefix + "_release").c_str()));
  if (!fns.retain || !fns.release)
    return tl::unexpected(BridgeError::of(BridgeErrorKind::State, fmt::format("the native library has no count functions for {}", type)));
  cache_.emplace(type, fns);
  return fns;
}

// --- NativeHandle ----------------------------------------------------------------

NativeHandle::NativeHandle(ObjectResult object, std::string type, CountFns fns)
    : core_(std::make_shared<Core>()) {
  core_->address = object.address;
  core_->size_hint = object.size_hint;
  core_->type = std::move(type);
  core_->fns = fns;
}

NativeHandle::Core::~Core() {
  if (!disposed && fns.release) fns.release(address);
}

const std::string& NativeHandle::type() const {
  static const std::string none = "NativeHandle";
  return core_ ? core_->type : none;
}

void NativeHandle::dispose() {
  if (!core_ || core_->disposed) return;
  core_->disposed = true;
  if (core_->fns.release) core_->fns.release(core_->address);
}

BridgeResult<ObjectArg> NativeHandle::retain_for_call() const {
  if (disposed()) return tl::unexpected(BridgeError::of(BridgeErrorKind::Disposed, type()));
  core_->fns.retain(core_->address);
  return ObjectArg{core_->address};
}

// --- PortHub ---------------------------------------------------------------------

std::int64_t PortHub::open(Handler handler, bool one_shot) {
  std::lock_guard lock(mutex_);
  std::int64_t port = next_++;
  ports_.emplace(port, Entry{std::move(handler), one_shot});
  return port;
}

void PortHub::close(std::int64_t port) {
  std::lock_guard lock(mutex_);
  ports_.erase(port);
}

std::size_t PortHub::open_ports() const {
  std::lock_guard lock(mutex_);
  return ports_.size();
}

void PortHub::post(void* ctx, std::int64_t port, const std::uint8_t* data, std::int32_t length) {
  auto* hub = static_cast<PortHub*>(ctx);
  std::vector<std::uint8_t> frame;
  if (data && length > 0) frame.assign(data, data + length);
  hub->executor_.post([hub, port, frame = std::move(frame)]() mutable { hub->dispatch(port, std::move(frame)); });
}

void PortHub::dispatch(std::int64_t port, std::vector<std::uint8_t> frame) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = ports_.find(port);
    if (it == ports_.end()) return;  // closed: the frame has no receiver
    if (it->second.one_shot) {
      handler = std::move(it->second.handler);
      ports_.erase(it);
    } else {
      handler = it->second.handler;
    }
  }
  handler(frame);
}

// --- NativeLibApi ----------------------------------------------------------------

BridgeResult<NativeHandle> NativeLibApi::wrap(ObjectResult object, std::string_view type) {
  auto fns = wire_.counts(std::string(type));
  if (!fns) return tl::unexpected(fns.error());
  return NativeHandle(object, std::string(type), *fns);
}

// --- NativeLib -------------------------------------------------------------------

NativeLib& NativeLib::instance() {
  // Never destroyed: the library posts to its ports until the process ends.
  static NativeLib* lib = new NativeLib();
  return *lib;
}

std::string NativeLib::program_folder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  return std::filesystem::path(buf).parent_path().string();
}

Async<Unit> NativeLib::init(Executor& executor) {
  std::string folder = program_folder();
  if (folder.empty())
    return Async<Unit>::failed(BridgeError::of(BridgeErrorKind::State, "cannot find the program's own folder"));
  return init_from_path((std::filesystem::path(folder) / "libkelmoxr_native.so").string(), executor);
}

Async<Unit> NativeLib::init_from_path(const std::string& path, Executor& executor) {
  auto fail = [](std::string text) { return Async<Unit>::failed(BridgeError::of(BridgeErrorKind::State, std::move(text))); };
  if (api_ || library_) return fail("the native bridge may be initialised only once");
  if (path.empty() || path.front() != '/') return fail(fmt::format("the native library path must be absolute: {}", path));

  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* err = dlerror();
    return fail(fmt::format("cannot load the native library: {}", err ? err : path));
  }
  NativeEntries e;
  const char* missing = nullptr;
  auto bind = [&](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(lib, name));
    if (!slot && !missing) missing = name;
  };
  bind(e.content_hash, KX_NATIVE_CONTENT_HASH);
  bind(e.set_poster, KX_NATIVE_SET_POSTER);
  bind(e.alloc, KX_NATIVE_ALLOC);
  bind(e.resize, KX_NATIVE_RESIZE);
  bind(e.call_async, KX_NATIVE_CALL_ASYNC);
  bind(e.call_sync, KX_NATIVE_CALL_SYNC);
  bind(e.free_reply, KX_NATIVE_FREE_REPLY);
  if (missing) {
    dlclose(lib);
    return fail(fmt::format("the native library has no entry point {}", missing));
  }
  std::int32_t theirs = e.content_hash();
  if (theirs != kContentHash) {
    dlclose(lib);
    return fail(fmt::format(
        "the application and the native library are out of sync: application content hash {}, library content hash {}",
        kContentHash, theirs));
  }

  library_ = lib;
  ports_ = std::make_shared<PortHub>(executor);
  e.set_poster(&PortHub::post, ports_.get());
  api_ = std::make_unique<NativeLibApi>(e, ports_, lib);
  return api_->call<Unit>(call::kInitApp);
}

// --- wrappers --------------------------------------------------------------------

namespace {
template <class R>
Async<R> not_initialised() {
  return Async<R>::failed(BridgeError::not_initialised());
}
NativeLibApi* api() { return NativeLib::instance().api(); }
}  // namespace

#define KX_WITH_API(R, expr)                  \
  do {                                        \
    auto* a = api();                          \
    if (!a) return not_initialised<R>();      \
    return a->expr;                           \
  } while (0)

Async<ZiVivazDisplaySetupManager> ZiVivazDisplaySetupManager::load() {
  KX_WITH_API(ZiVivazDisplaySetupManager, call_object<ZiVivazDisplaySetupManager>(call::kLoadDisplaySetupManager));
}

Async<std::vector<std::pair<std::string, std::vector<ArDisplaySetupState>>>> ZiVivazDisplaySetupManager::getAllSetups()
    const {
  using Out = std::vector<std::pair<std::string, std::vector<ArDisplaySetupState>>>;
  auto* a = api();
  if (!a) return not_initialised<Out>();
  Async<Out> out;
  a->call<std::vector<std::pair<std::string, std::vector<ObjectResult>>>>(call::kGetAllSetups, handle_)
      .then([a, out](const auto& r) mutable {
        if (!r) return out.complete(tl::unexpected(r.error()));
        Out setups;
        for (const auto& [name, states] : *r) {
          std::vector<ArDisplaySetupState> wrapped;
          for (const auto& s : states) {
            auto h = a->wrap(s, ArDisplaySetupState::kTypeName);
            if (!h) return out.complete(tl::unexpected(h.error()));
            wrapped.emplace_back(std::move(*h));
          }
          setups.emplace_back(name, std::move(wrapped));
        }
        out.complete(std::move(setups));
      });
  return out;
}

Async<std::vector<RenderingWindow>> ZiVivazDisplaySetupManager::getRenderingWindows(const std::string& setupName) const {
  KX_WITH_API(std::vector<RenderingWindow>, call<std::vector<RenderingWindow>>(call::kGetSetupRenderingWindows, handle_, setupName));
}
Async<Unit> ZiVivazDisplaySetupManager::removeSetup(const std::string& setupName) const {
  KX_WITH_API(Unit, call<Unit>(call::kRemoveSetup, handle_, setupName));
}

Async<GlassesService> GlassesService::newInstance() {
  KX_WITH_API(GlassesService, call_object<GlassesService>(call::kNewGlassesService));
}
Async<bool> GlassesService::hasNativeUltrawideAnd3Dof(std::uint16_t productId, std::uint16_t vendorId) {
  KX_WITH_API(bool, call<bool>(call::kHasNativeUltrawideAnd3Dof, productId, vendorId));
}
Async<std::string> GlassesService::usbDevicesToJson(const std::vector<UsbDevice>& devices) {
  KX_WITH_API(std::string, call<std::string>(call::kUsbDevicesToJson, devices));
}
Async<std::vector<ArDevice>> GlassesService::getConnectedDevices() const {
  KX_WITH_API(std::vector<ArDevice>, call<std::vector<ArDevice>>(call::kGetConnectedDevices, handle_));
}
Async<std::vector<UsbDevice>> GlassesService::listUsbDevices() const {
  KX_WITH_API(std::vector<UsbDevice>, call<std::vector<UsbDevice>>(call::kListUsbDevices, handle_));
}
Stream<std::vector<ArDevice>> GlassesService::setListener() const {
  auto* a = api();
  if (!a) {
    Stream<std::vector<ArDevice>> s;
    s.fail(BridgeError::not_initialised());
    return s;
  }
  return a->stream<std::vector<ArDevice>>(call::kSetGlassesListener, handle_);
}

Async<ImuConfigPersistent> ImuConfigPersistent::newInstance() {
  KX_WITH_API(ImuConfigPersistent, call_object<ImuConfigPersistent>(call::kNewImuConfigPersistent));
}
Async<ImuConfig> ImuConfigPersistent::getConfigValue() const {
  KX_WITH_API(ImuConfig, call<ImuConfig>(call::kGetImuConfigValue, handle_));
}
Async<Unit> ImuConfigPersistent::revertToDefaultConfig() const {
  KX_WITH_API(Unit, call<Unit>(call::kRevertImuConfigToDefault, handle_));
}
Async<Unit> ImuConfigPersistent::saveConfigValue(const ImuConfig& config) const {
  KX_WITH_API(Unit, call<Unit>(call::kSaveImuConfigValue, handle_, config));
}

Async<CaptureTargetService> CaptureTargetService::newInstance() {
  KX_WITH_API(CaptureTargetService, call_object<CaptureTargetService>(call::kNewCaptureTargetService));
}
Async<std::optional<Target>> CaptureTargetService::showTargetPicker() const {
  KX_WITH_API(std::optional<Target>, call<std::optional<Target>>(call::kShowTargetPicker, handle_));
}
Async<Unit> CaptureTargetService::disposeTarget(std::uint32_t targetId) const {
  KX_WITH_API(Unit, call<Unit>(call::kDisposeTarget, handle_, targetId));
}

Async<SocketService> SocketService::newInstance() {
  KX_WITH_API(SocketService, call_object<SocketService>(call::kNewSocketService));
}
Stream<ClientMessage> SocketService::clientMessages() const {
  auto* a = api();
  if (!a) {
    Stream<ClientMessage> s;
    s.fail(BridgeError::not_initialised());
    return s;
  }
  return a->stream<ClientMessage>(call::kClientMessages, handle_);
}
Async<Unit> SocketService::sendEvent(const ServerMessage& message) const {
  KX_WITH_API(Unit, call<Unit>(call::kSendEvent, handle_, message));
}
Async<Unit> SocketService::startServer() const { KX_WITH_API(Unit, call<Unit>(call::kStartServer, handle_)); }

Async<VigemService> VigemService::newInstance() {
  KX_WITH_API(VigemService, call_object<VigemService>(call::kNewVigemService));
}
Async<Unit> VigemService::connectXbox360() const { KX_WITH_API(Unit, call<Unit>(call::kConnectXbox360, handle_)); }
Async<Unit> VigemService::disconnect() const { KX_WITH_API(Unit, call<Unit>(call::kDisconnectGamepad, handle_)); }
Async<bool> VigemService::isConnected() const { KX_WITH_API(bool, call<bool>(call::kIsGamepadConnected, handle_)); }
Async<Unit> VigemService::updateGamepad(const VigemXboxGamepadState& state) const {
  KX_WITH_API(Unit, call<Unit>(call::kUpdateGamepad, handle_, state));
}

Async<VirtualDisplay> VirtualDisplay::newInstance() {
  KX_WITH_API(VirtualDisplay, call_object<VirtualDisplay>(call::kNewVirtualDisplay));
}
Async<std::optional<std::uint32_t>> VirtualDisplay::addVirtualDisplay(const VirtualDisplayConfig& config) const {
  KX_WITH_API(std::optional<std::uint32_t>, call<std::optional<std::uint32_t>>(call::kAddVirtualDisplay, handle_, config));
}
Async<bool> VirtualDisplay::checkDriverInstalled() const {
  KX_WITH_API(bool, call<bool>(call::kCheckDriverInstalled, handle_));
}
Async<std::vector<std::uint32_t>> VirtualDisplay::getVirtualDisplayIds() const {
  KX_WITH_API(std::vector<std::uint32_t>, call<std::vector<std::uint32_t>>(call::kGetVirtualDisplayIds, handle_));
}
Async<Unit> VirtualDisplay::removeAllVirtualDisplays() const {
  KX_WITH_API(Unit, call<Unit>(call::kRemoveAllVirtualDisplays, handle_));
}
Async<Unit> VirtualDisplay::removeVirtualDisplay(std::uint32_t displayId) const {
  KX_WITH_API(Unit, call<Unit>(call::kRemoveVirtualDisplay, handle_, displayId));
}
Async<bool> VirtualDisplay::pointerCanEnter(std::uint32_t displayId) const {
  KX_WITH_API(bool, call<bool>(call::kPointerCanEnter, handle_, displayId));
}

Async<ArDevice> remoteDevice(const std::string& address, const std::string& name) {
  KX_WITH_API(ArDevice, call<ArDevice>(call::kRemoteDevice, address, name));
}
Async<ArDevice> virtualDevice() { KX_WITH_API(ArDevice, call<ArDevice>(call::kVirtualDevice)); }
Async<std::string> arDeviceTypeToJsonString(const ArDeviceType& type) {
  KX_WITH_API(std::string, call<std::string>(call::kArDeviceTypeToJsonString, type));
}
Async<std::string> baseStorageDirectory() { KX_WITH_API(std::string, call<std::string>(call::kBaseStorageDirectory)); }
Async<std::optional<std::string>> stringifyCliArgs(const CliArgs& args) {
  KX_WITH_API(std::optional<std::string>, call<std::optional<std::string>>(call::kStringifyCliArgs, args));
}
Async<std::vector<RenderingWindow>> getRenderingWindows() {
  KX_WITH_API(std::vector<RenderingWindow>, call<std::vector<RenderingWindow>>(call::kGetRenderingWindows));
}
Async<std::optional<std::string>> getDriverVersion(const std::string& path) {
  KX_WITH_API(std::optional<std::string>, call<std::optional<std::string>>(call::kGetDriverVersion, path));
}
Async<std::vector<std::string>> getKnownMonitorNames() {
  KX_WITH_API(std::vector<std::string>, call<std::vector<std::string>>(call::kGetKnownMonitorNames));
}
Async<std::optional<std::string>> getLogPath() {
  KX_WITH_API(std::optional<std::string>, call<std::optional<std::string>>(call::kGetLogPath));
}
Async<std::string> glassesConfigToJsonString(const GlassesConfig& config) {
  KX_WITH_API(std::string, call<std::string>(call::kGlassesConfigToJsonString, config));
}
Async<bool> hasAccessibilityPermission() { KX_WITH_API(bool, call<bool>(call::kHasAccessibilityPermission)); }
Async<bool> requestAccessibilityPermission() { KX_WITH_API(bool, call<bool>(call::kRequestAccessibilityPermission)); }
Async<ImuFilterType> imuFilterTypeFromJsonString(const std::string& json) {
  KX_WITH_API(ImuFilterType, call<ImuFilterType>(call::kImuFilterTypeFromJsonString, json));
}
Async<std::string> imuFilterTypeToJsonString(const ImuFilterType& type) {
  KX_WITH_API(std::string, call<std::string>(call::kImuFilterTypeToJsonString, type));
}
Async<Unit> runAsAdmin(const std::string& program, const std::optional<std::string>& arguments,
                       const std::string& folder) {
  KX_WITH_API(Unit, call<Unit>(call::kRunAsAdmin, program, arguments, folder));
}

BridgeResult<ImmersiveAsset> immersiveAssetFromJson(const std::string& json) {
  auto* a = api();
  if (!a) return tl::unexpected(BridgeError::not_initialised());
  return a->call_sync<ImmersiveAsset>(call::kImmersiveAssetFromJson, json);
}
BridgeResult<std::string> immersiveAssetToJson(const ImmersiveAsset& asset) {
  auto* a = api();
  if (!a) return tl::unexpected(BridgeError::not_initialised());
  return a->call_sync<std::string>(call::kImmersiveAssetToJson, asset);
}

}  // namespace kx::bridge
