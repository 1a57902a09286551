#pragma once
// The control application's side of the native services library.
//
//   NativeLib      the one loaded library per process: finds the file,
//                  checks the call interface's fingerprint, runs initApp
//   NativeLibApi   one method per call: encodes the arguments into a buffer
//                  of the library's own memory, dispatches the call under its
//                  number and decodes the reply on the caller's executor
//   NativeLibWire  the looked-up count functions of each library object type
//   NativeHandle   one counted reference to a library object; released once,
//                  when the last copy goes away or on dispose()
//
// Thread: every call is made from the executor's thread; replies and stream
// items are handled there too.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/api.hpp"
#include "bridge/async.hpp"
#include "bridge/executor.hpp"
#include "bridge/native_abi.h"
#include "bridge/records.hpp"
#include "bridge/reply.hpp"

namespace kx::bridge {

/// The fixed entry points of an opened library.
struct NativeEntries {
  kx_native_content_hash_fn content_hash = nullptr;
  kx_native_set_poster_fn set_poster = nullptr;
  kx_native_alloc_fn alloc = nullptr;
  kx_native_resize_fn resize = nullptr;
  kx_native_call_async_fn call_async = nullptr;
  kx_native_call_sync_fn call_sync = nullptr;
  kx_native_free_reply_fn free_reply = nullptr;
};

/// The increment and decrement functions of one object type.
struct CountFns {
  kx_native_count_fn retain = nullptr;
  kx_native_count_fn release = nullptr;
};

/// Looks up the count functions of each object type by name on first use and
/// keeps them for the process's life.
class NativeLibWire {
 public:
  explicit NativeLibWire(void* library) : library_(library) {}
  BridgeResult<CountFns> counts(const std::string& type);

 private:
  void* library_;
  std::mutex mutex_;
  std::map<std::string, CountFns, std::less<>> cache_;  // guarded by mutex_
};

/// One strong count on a library object.
class NativeHandle {
 public:
  NativeHandle() = default;
  NativeHandle(ObjectResult object, std::string type, CountFns fns);

  std::uint64_t address() const { return core_ ? core_->address : 0; }
  std::int32_t size_hint() const { return core_ ? core_->size_hint : 0; }
  const std::string& type() const;
  bool disposed() const { return !core_ || core_->disposed; }
  /// Releases this side's count now; later use fails naming the type.
  void dispose();
  /// A second count for one call; the library releases it when done.
  BridgeResult<ObjectArg> retain_for_call() const;

  friend bool operator==(const NativeHandle& a, const NativeHandle& b) { return a.core_ == b.core_; }

 private:
  struct Core {
    std::uint64_t address = 0;
    std::int32_t size_hint = 0;
    std::string type;
    CountFns fns;
    bool disposed = false;
    ~Core();
  };
  std::shared_ptr<Core> core_;
};

/// Reply ports: numbered receivers that the library posts frames to.
class PortHub {
 public:
  using Handler = std::function<void(std::span<const std::uint8_t> frame)>;
  explicit PortHub(Executor& executor) : executor_(executor) {}

  /// Opens a port; a one-shot port closes after its first frame.
  std::int64_t open(Handler handler, bool one_shot);
  void close(std::int64_t port);
  std::size_t open_ports() const;

  /// The poster handed to the library (ctx is the hub). Thread: any.
  static void post(void* ctx, std::int64_t port, const std::uint8_t* data, std::int32_t length);

 private:
  void dispatch(std::int64_t port, std::vector<std::uint8_t> frame);
  struct Entry {
    Handler handler;
    bool one_shot = false;
  };
  Executor& executor_;
  mutable std::mutex mutex_;
  std::int64_t next_ = 1;                  // guarded by mutex_
  std::map<std::int64_t, Entry> ports_;    // guarded by mutex_
};

class NativeLibApi;

// --- library objects -----------------------------------------------------------

#define KX_BRIDGE_OBJECT_CLASS_BEGIN(Name)                         \
  class Name {                                                     \
   public:                                                         \
    static constexpr std::string_view kTypeName = #Name;           \
    Name() = default;                                              \
    explicit Name(NativeHandle h) : handle_(std::move(h)) {}       \
    const NativeHandle& handle() const { return handle_; }         \
    void dispose() { handle_.dispose(); }                          \
    friend bool operator==(const Name& a, const Name& b) { return a.handle_ == b.handle_; }

#define KX_BRIDGE_OBJECT_CLASS_END() \
   private:                          \
    NativeHandle handle_;            \
  };

KX_BRIDGE_OBJECT_CLASS_BEGIN(ArDisplaySetupState)
KX_BRIDGE_OBJECT_CLASS_END()

KX_BRIDGE_OBJECT_CLASS_BEGIN(ZiVivazDisplaySetupManager)
  static Async<ZiVivazDisplaySetupManager> load();
  Async<std::vector<std::pair<std::string, std::vector<ArDisplaySetupState>>>> getAllSetups() const;
  Async<std::vector<RenderingWindow>> getRenderingWindows(const std::string& setupName) const;
  Async<Unit> removeSetup(const std::string& setupName) const;
KX_BRIDGE_OBJECT_CLASS_END()

KX_BRIDGE_OBJECT_CLASS_BEGIN(GlassesService)
  static Async<GlassesService> newInstance();
  static Async<bool> hasNativeUltrawideAnd3Dof(std::uint16_t productId, std::uint16_t vendorId);
  static Async<std::string> usbDevicesToJson(const std::vector<UsbDevice>& devices);
  Async<std::vector<ArDevice>> getConnectedDevices() const;
  Async<std::vector<UsbDevice>> listUsbDevices() const;
  /// Every item is the complete current list of attached glasses.
  Stream<std::vector<ArDevice>> setListener() const;
KX_BRIDGE_OBJECT_CLASS_END()

KX_BRIDGE_OBJECT_CLASS_BEGIN(ImuConfigPersistent)
  static Async<ImuConfigPersistent> newInstance();
  Async<ImuConfig> getConfigValue() const;
  Async<Unit> revertToDefaultConfig() const;
  Async<Unit> saveConfigValue(const ImuConfig& config) const;
KX_BRIDGE_OBJECT_CLASS_END()

KX_BRIDGE_OBJECT_CLASS_BEGIN(CaptureTargetService)
  static Async<CaptureTargetService> newInstance();
  Async<std::optional<Target>> showTargetPicker() const;
  Async<Unit> disposeTarget(std::uint32_t targetId) const;
KX_BRIDGE_OBJECT_CLASS_END()

KX_BRIDGE_OBJECT_CLASS_BEGIN(SocketService)
  static Async<SocketService> newInstance();
  /// The renderer's messages, with connected and disconnected.
  Stream<ClientMessage> clientMessages() const;
  Async<Unit> sendEvent(const ServerMessage& message) const;
  Async<Unit> startServer() const;
KX_BRIDGE_OBJECT_CLASS_END()

KX_BRIDGE_OBJECT_CLASS_BEGIN(VigemService)
  static Async<VigemService> newInstance();
  Async<Unit> connectXbox360() const;
  Async<Unit> disconnect() const;
  Async<bool> isConnected() const;
  Async<Unit> updateGamepad(const VigemXboxGamepadState& state) const;
KX_BRIDGE_OBJECT_CLASS_END()

KX_BRIDGE_OBJECT_CLASS_BEGIN(VirtualDisplay)
  static Async<VirtualDisplay> newInstance();
  Async<std::optional<std::uint32_t>> addVirtualDisplay(const VirtualDisplayConfig& config) const;
  Async<bool> checkDriverInstalled() const;
  Async<std::vector<std::uint32_t>> getVirtualDisplayIds() const;
  Async<Unit> removeAllVirtualDisplays() const;
  Async<Unit> removeVirtualDisplay(std::uint32_t displayId) const;
  /// False for a display that can be captured and shown but that the
  /// pointer cannot enter (the desktop has no output for it).
  Async<bool> pointerCanEnter(std::uint32_t displayId) const;
KX_BRIDGE_OBJECT_CLASS_END()

// --- free calls ------------------------------------------------------------------

Async<ArDevice> remoteDevice(const std::string& address, const std::string& name);
Async<ArDevice> virtualDevice();
Async<std::string> arDeviceTypeToJsonString(const ArDeviceType& type);
Async<std::string> baseStorageDirectory();
Async<std::optional<std::string>> stringifyCliArgs(const CliArgs& args);
Async<std::vector<RenderingWindow>> getRenderingWindows();
Async<std::optional<std::string>> getDriverVersion(const std::string& path);
Async<std::vector<std::string>> getKnownMonitorNames();
Async<std::optional<std::string>> getLogPath();
Async<std::string> glassesConfigToJsonString(const GlassesConfig& config);
Async<bool> hasAccessibilityPermission();
Async<bool> requestAccessibilityPermission();
Async<ImuFilterType> imuFilterTypeFromJsonString(const std::string& json);
Async<std::string> imuFilterTypeToJsonString(const ImuFilterType& type);
Async<Unit> runAsAdmin(const std::string& program, const std::optional<std::string>& arguments,
                       const std::string& folder);
/// The two synchronous calls.
BridgeResult<ImmersiveAsset> immersiveAssetFromJson(const std::string& json);
BridgeResult<std::string> immersiveAssetToJson(const ImmersiveAsset& asset);

// --- the call machinery --------------------------------------------------------------

class NativeLibApi {
 public:
  NativeLibApi(NativeEntries entries, std::shared_ptr<PortHub> ports, void* library)
      : entries_(entries), ports_(std::move(ports)), wire_(library) {}

  /// An asynchronous call; the error decoder comes from the call table.
  template <class R, class... Args>
  Async<R> call(std::int32_t id, const Args&... args) {
    Async<R> result;
    const CallSpec* spec = find_call(id);
    bool fails = spec && spec->kind != CallKind::Plain && spec->kind != CallKind::Stream;
    auto request = encode_request(args...);
    if (!request) return Async<R>::failed(std::move(request.error()));
    std::int64_t port = ports_->open(
        [result, fails](std::span<const std::uint8_t> frame) mutable { result.complete(decode_reply<R>(frame, fails)); },
        true);
    dispatch(id, port, std::move(*request));
    return result;
  }

  /// A call that returns a library object of class O.
  template <class O, class... Args>
  Async<O> call_object(std::int32_t id, const Args&... args) {
    Async<O> out;
    call<ObjectResult>(id, args...).then([this, out](const BridgeResult<ObjectResult>& r) mutable {
      if (!r) return out.complete(tl::unexpected(r.error()));
      auto h = wrap(*r, O::kTypeName);
      if (!h) return out.complete(tl::unexpected(h.error()));
      out.complete(O(std::move(*h)));
    });
    return out;
  }

  /// A stream-opening call on an object: the sink is the decimal number of a
  /// broadcast port; the stream is returned at once.
  template <class T>
  Stream<T> stream(std::int32_t id, const NativeHandle& object) {
    Stream<T> s;
    std::int64_t port = ports_->open(
        [s](std::span<const std::uint8_t> frame) mutable {
          if (!frame.empty() && frame[0] == static_cast<std::uint8_t>(Outcome::EndOfStream)) return s.finish();
          auto item = decode_reply<T>(frame, true);
          if (item) s.push(std::move(*item));
          else s.fail(item.error());
        },
        false);
    std::weak_ptr<PortHub> hub = ports_;
    s.set_on_close([hub, port] {
      if (auto h = hub.lock()) h->close(port);
    });
    auto request = encode_request(object, std::to_string(port));
    if (!request) {
      s.fail(std::move(request.error()));
      return s;
    }
    // The call's own reply is not awaited.
    std::int64_t reply_port = ports_->open([](std::span<const std::uint8_t>) {}, true);
    dispatch(id, reply_port, std::move(*request));
    return s;
  }

  /// A synchronous call (ids 61 and 62).
  template <class R, class... Args>
  BridgeResult<R> call_sync(std::int32_t id, const Args&... args) {
    try {
      auto request = encode_request(args...);
      if (!request) return tl::unexpected(std::move(request.error()));
      std::int32_t cap = request->capacity(), len = request->size();
      kx_native_reply reply = entries_.call_sync(id, request->release(), cap, len);
      auto result = decode_reply<R>({reply.ptr, static_cast<std::size_t>(reply.ptr ? reply.length : 0)}, true);
      entries_.free_reply(reply.ptr, reply.length);
      return result;
    } catch (const std::exception& e) {
      return tl::unexpected(BridgeError::of(BridgeErrorKind::NativeLibPanic, std::string("EXECUTE_SYNC_ABORT ") + e.what()));
    }
  }

  BridgeResult<NativeHandle> wrap(ObjectResult object, std::string_view type);
  PortHub& ports() { return *ports_; }

 private:
  template <class... Args>
  BridgeResult<WireWriter> encode_request(const Args&... args) {
    // Every object argument must be alive before anything is counted.
    std::optional<BridgeError> dead;
    ((check_alive(args, dead)), ...);
    if (dead) return tl::unexpected(std::move(*dead));
    WireWriter w(BufferOps{entries_.alloc, entries_.resize, nullptr});
    std::vector<std::pair<ObjectArg, CountFns>> retained;
    std::optional<BridgeError> failed;
    ((encode_arg(w, args, retained, failed)), ...);
    if (failed || !w.ok()) {
      for (auto& [obj, fns] : retained) fns.release(obj.address);
      return tl::unexpected(failed ? std::move(*failed)
                                   : BridgeError::of(BridgeErrorKind::NativeLibPanic, "request does not fit a buffer"));
    }
    return w;
  }

  template <class A>
  static void check_alive(const A& a, std::optional<BridgeError>& dead) {
    if constexpr (std::is_same_v<A, NativeHandle>) {
      if (!dead && a.disposed()) dead = BridgeError::of(BridgeErrorKind::Disposed, a.type());
    }
  }

  template <class A>
  void encode_arg(WireWriter& w, const A& a, std::vector<std::pair<ObjectArg, CountFns>>& retained,
                  std::optional<BridgeError>& failed) {
    if (failed) return;
    if constexpr (std::is_same_v<A, NativeHandle>) {
      auto fns = wire_.counts(a.type());
      if (!fns) {
        failed = fns.error();
        return;
      }
      fns->retain(a.address());
      retained.emplace_back(ObjectArg{a.address()}, *fns);
      w.u64(a.address());
    } else {
      encode(w, a);
    }
  }

  void dispatch(std::int32_t id, std::int64_t port, WireWriter request) {
    std::int32_t cap = request.capacity(), len = request.size();
    entries_.call_async(id, port, request.release(), cap, len);
  }

  NativeEntries entries_;
  std::shared_ptr<PortHub> ports_;
  NativeLibWire wire_;
};

/// The process's one loaded library.
class NativeLib {
 public:
  static NativeLib& instance();

  /// Loads "libkelmoxr_native.so" from the program's own folder, checks the
  /// fingerprint, then runs initApp. A second call fails with a state error.
  Async<Unit> init(Executor& executor);
  /// The same from an explicit file (tests and tools).
  Async<Unit> init_from_path(const std::string& path, Executor& executor);

  /// The call machinery once loading succeeded, else null.
  NativeLibApi* api() { return api_.get(); }

  /// The folder of the running program.
  static std::string program_folder();

 private:
  std::unique_ptr<NativeLibApi> api_;
  std::shared_ptr<PortHub> ports_;
  void* library_ = nullptr;
};

}  // namespace kx::bridge
