// The library's services with fake platform facilities, called through the
// same request and reply frames the bridge uses, without loading the library.

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "bridge/api.hpp"
#include "bridge/reply.hpp"
#include "native/library.hpp"
#include "native/services.hpp"
#include "platform_socket/unix_socket.hpp"

namespace kx::native {
namespace {

using namespace std::chrono_literals;
using namespace kx::bridge;

// How long a test waits for something that is sure to happen.
constexpr auto kPatience = 30s;

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/kx_native_services_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

class FakeDevices final : public DeviceSource {
 public:
  std::vector<ArDevice> connected_glasses() override {
    std::lock_guard lock(mutex_);
    return glasses_;
  }
  std::vector<UsbDevice> usb_devices() override { return {}; }
  void wait_for_change(std::stop_token stop, std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    ++waits_;
    cv_.notify_all();
    cv_.wait_for(lock, stop, timeout, [&] { return changed_; });
    changed_ = false;
  }
  /// Attaches glasses; `wake` tells the watcher.
  void plug(ArDevice d, bool wake = true) {
    std::lock_guard lock(mutex_);
    glasses_.push_back(std::move(d));
    changed_ = changed_ || wake;
    cv_.notify_all();
  }
  /// How often the watcher has started to wait.
  int waits() {
    std::lock_guard lock(mutex_);
    return waits_;
  }
  /// Waits until the watcher has started to wait more than `n` times, or
  /// `limit` passed.
  bool wait_for_waits_above(int n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return waits_ > n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::vector<ArDevice> glasses_;            // guarded by mutex_
  bool changed_ = false;                     // guarded by mutex_
  int waits_ = 0;                            // guarded by mutex_
};

/// A picker that stays open until it is stopped (or the test lets it go).
class OpenPicker final : public platform::TargetPicker {
 public:
  std::optional<platform::PickedTarget> pick(std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    open_ = true;
    cv_.notify_all();
    cv_.wait(lock, stop, [&] { return released_; });
    open_ = false;
    return std::nullopt;
  }
  bool wait_open() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return open_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  bool open_ = false;      // guarded by mutex_
  bool released_ = false;  // guarded by mutex_
};

/// A display host that refuses everything.
class RefusingDisplays final : public platform::MonitorSource, public platform::VirtualDisplayHost {
 public:
  std::vector<platform::MonitorInfo> list() override { return {}; }
  tl::expected<platform::MonitorInfo, std::string> add(const platform::VirtualDisplaySpec&) override {
    return tl::unexpected(std::string("the screen cannot grow"));
  }
  tl::expected<void, std::string> remove(std::uint32_t) override {
    return tl::unexpected(std::string("the server said no"));
  }
  std::vector<std::uint32_t> ids() override { return {kx::platform::kVirtualIdBase + 1}; }
};

struct Fixture {
  std::shared_ptr<platform::ScriptedMonitors> monitors = std::make_shared<platform::ScriptedMonitors>();
  std::shared_ptr<platform::InMemoryVirtualDisplays> displays =
      std::make_shared<platform::InMemoryVirtualDisplays>(monitors);
  std::shared_ptr<platform::ScriptedPicker> picker = std::make_shared<platform::ScriptedPicker>();
  std::shared_ptr<platform::RecordingBus> bus = std::make_shared<platform::RecordingBus>();
  std::shared_ptr<FakeDevices> devices = std::make_shared<FakeDevices>();
  std::unique_ptr<Library> lib;

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> posted;  // guarded by mutex
  /// Runs once, on the posting thread, after the next frame was posted.
  std::function<void(std::int64_t port)> after_next_post;  // guarded by mutex

  /// `socket_path`: where the renderer's socket goes; none: no socket.
  explicit Fixture(std::optional<std::string> socket_path = std::nullopt,
                   std::function<void(Platform&)> adjust = nullptr) {
    Platform p;
    p.monitors = displays;
    p.virtual_displays = displays;
    p.picker = picker;
    p.gamepads = bus;
    p.devices = devices;
    p.socket_path = [socket_path]() -> tl::expected<std::string, std::string> {
      if (socket_path) return *socket_path;
      return tl::unexpected(std::string("no socket in this test"));
    };
    p.storage_dir = [] { return std::string("/nonexistent"); };
    if (adjust) adjust(p);
    lib = std::make_unique<Library>(std::move(p));
    lib->set_poster([this](std::int64_t port, std::span<const std::uint8_t> frame) {
      std::function<void(std::int64_t)> hook;
      {
        std::lock_guard lock(mutex);
        posted.emplace_back(port, std::vector<std::uint8_t>(frame.begin(), frame.end()));
        hook = std::exchange(after_next_post, nullptr);
        cv.notify_all();
      }
      if (hook) hook(port);
    });
  }

  template <class R, class... Args>
  BridgeResult<R> call(std::int32_t id, const Args&... args) {
    WireWriter w;
    (encode(w, args), ...);
    auto frame = lib->run(id, w.view());
    return decode_reply<R>(frame, true);
  }

  /// Frames posted to `port`, once at least `n` are there.
  std::vector<std::vector<std::uint8_t>> frames(std::int64_t port, std::size_t n) {
    std::unique_lock lock(mutex);
    std::vector<std::vector<std::uint8_t>> out;
    cv.wait_for(lock, kPatience, [&] {
      out.clear();
      for (auto& [p, f] : posted)
        if (p == port) out.push_back(f);
      return out.size() >= n;
    });
    return out;
  }

  /// Waits until the newest frame posted to `port` satisfies `pred`.
  bool newest(std::int64_t port, const std::function<bool(const std::vector<std::uint8_t>&)>& pred) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kPatience, [&] {
      for (auto it = posted.rbegin(); it != posted.rend(); ++it)
        if (it->first == port) return pred(it->second);
      return false;
    });
  }

  /// Every frame posted to `port` so far.
  std::vector<std::vector<std::uint8_t>> all(std::int64_t port) {
    std::lock_guard lock(mutex);
    std::vector<std::vector<std::uint8_t>> out;
    for (auto& [p, f] : posted)
      if (p == port) out.push_back(f);
    return out;
  }

  ~Fixture() { lib.reset(); }  // its threads post here until it is gone

  /// A new library object of the call `id`, with one count for the caller.
  std::uint64_t make(std::int32_t id) { return call<ObjectResult>(id).value().address; }
};

std::vector<ClientMessage> client_messages(const std::vector<std::vector<std::uint8_t>>& frames) {
  std::vector<ClientMessage> out;
  for (const auto& f : frames) {
    auto m = decode_reply<ClientMessage>(f, true);
    if (m) out.push_back(*m);
  }
  return out;
}

TEST(NativeServices, GamepadPathRecordsStates) {
  Fixture f;
  auto pad = f.call<ObjectResult>(call::kNewVigemService).value();
  auto retained = [&] {
    f.lib->gamepads.retain(pad.address);
    return pad.address;
  };
  EXPECT_FALSE(f.call<bool>(call::kIsGamepadConnected, retained()).value());
  EXPECT_EQ(f.call<Unit>(call::kUpdateGamepad, retained(), VigemXboxGamepadState{}).error().kind,
            BridgeErrorKind::NativeLibError);
  ASSERT_TRUE(f.call<Unit>(call::kConnectXbox360, retained()));
  EXPECT_TRUE(f.call<bool>(call::kIsGamepadConnected, retained()).value());
  VigemXboxGamepadState state{0x1000, 255, 0, -32768, 32767, 0, -1};
  ASSERT_TRUE(f.call<Unit>(call::kUpdateGamepad, retained(), state));
  ASSERT_TRUE(f.call<Unit>(call::kDisconnectGamepad, retained()));
  auto log = f.bus->log();
  EXPECT_EQ(log->connects, 1);
  EXPECT_EQ(log->disconnects, 1);
  ASSERT_EQ(log->states.size(), 1u);
  EXPECT_EQ(log->states[0], (platform::GamepadState{0x1000, 255, 0, -32768, 32767, 0, -1}));
  // Every call's count was given back: the caller's own is the last one.
  EXPECT_TRUE(f.lib->gamepads.release(pad.address));
  EXPECT_EQ(f.lib->gamepads.size(), 0u);
}

TEST(NativeServices, PickedTargetsAndMonitorsWithVirtualDisplays) {
  Fixture f;
  platform::MonitorInfo m;
  m.id = 77;
  m.name = "DP-1";
  m.friendly_name = "XREAL One";
  m.width = 1920;
  m.height = 1080;
  m.refresh_rate = 60;
  m.is_primary = true;
  f.monitors->set({m});

  auto displays = f.call<ObjectResult>(call::kNewVirtualDisplay).value();
  f.lib->displays.retain(displays.address);
  auto id = f.call<std::optional<std::uint32_t>>(call::kAddVirtualDisplay, displays.address,
                                                 VirtualDisplayConfig{1280, 720, 110, false, 60, "Virtual Desktop 1"})
                .value();
  ASSERT_TRUE(id);
  auto windows = f.call<std::vector<RenderingWindow>>(call::kGetRenderingWindows).value();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].id, 77u);
  EXPECT_EQ(windows[0].friendlyName, "XREAL One");
  EXPECT_EQ(windows[0].windowType, RenderingWindowType(rendering_window_type::Display{0, 60, true}));
  EXPECT_EQ(windows[1].id, *id);
  EXPECT_EQ(windows[1].x, 1920);  // placed to the right of the desktop

  auto targets = f.call<ObjectResult>(call::kNewCaptureTargetService).value();
  platform::PickedTarget picked;
  picked.id = 0x4200001;
  picked.name = "Editor";
  picked.size = std::pair{800u, 600u};
  picked.is_window = true;
  f.picker->push(picked);
  f.lib->capture_targets.retain(targets.address);
  auto target = f.call<std::optional<Target>>(call::kShowTargetPicker, targets.address).value();
  ASSERT_TRUE(target);
  EXPECT_EQ(*target, (Target{0x4200001, "Editor", std::pair{800u, 600u}, std::nullopt, true}));
  auto service = f.lib->capture_targets.get(targets.address);
  EXPECT_EQ(service->held(), 1u);
  f.lib->capture_targets.retain(targets.address);
  ASSERT_TRUE(f.call<Unit>(call::kDisposeTarget, targets.address, std::uint32_t{0x4200001}));
  EXPECT_EQ(service->held(), 0u);
  f.lib->capture_targets.retain(targets.address);
  EXPECT_EQ(f.call<std::optional<Target>>(call::kShowTargetPicker, targets.address).value(), std::nullopt);
}

TEST(NativeServices, DeviceListFollowsHotPlug) {
  Fixture f;
  auto glasses = f.call<ObjectResult>(call::kNewGlassesService).value();
  f.lib->glasses.retain(glasses.address);
  ASSERT_TRUE(f.call<Unit>(call::kSetGlassesListener, glasses.address, std::string("9")));
  f.devices->plug(ArDevice{"3318:0424", "Air", "XREAL", 0x3318, 0x0424, ar_device_type::Xreal{}});
  auto items = f.frames(9, 2);
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(decode_reply<std::vector<ArDevice>>(items[0], true).value(), std::vector<ArDevice>{});
  auto list = decode_reply<std::vector<ArDevice>>(items[1], true).value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Air");
  // The last count gone: the stream ends.
  f.lib->glasses.release(glasses.address);
  auto end = f.frames(9, 3);
  ASSERT_EQ(end.size(), 3u);
  EXPECT_EQ(end[2], end_of_stream_frame());
}

TEST(NativeServices, BadRequestsArePanicsNotCrashes) {
  Fixture f;
  auto truncated = f.lib->run(call::kRemoteDevice, std::vector<std::uint8_t>{5, 0, 0, 0, 'a'});
  EXPECT_EQ(truncated[0], 3);
  auto sink = f.call<ObjectResult>(call::kNewSocketService).value();
  f.lib->sockets.retain(sink.address);
  EXPECT_EQ(f.call<Unit>(call::kClientMessages, sink.address, std::string("12abc")).error().kind,
            BridgeErrorKind::NativeLibPanic);
  f.lib->sockets.retain(sink.address);
  auto start = f.call<Unit>(call::kStartServer, sink.address);
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error().message, "no socket in this test");
}

TEST(NativeServices, VirtualDisplayHostFailuresReachTheCaller) {
  auto refusing = std::make_shared<RefusingDisplays>();
  Fixture f(std::nullopt, [&](Platform& p) {
    p.monitors = refusing;
    p.virtual_displays = refusing;
  });
  auto displays = f.make(call::kNewVirtualDisplay);
  auto with_count = [&] {
    f.lib->displays.retain(displays);
    return displays;
  };
  // The host's text, never an id for a display that is not there.
  auto added = f.call<std::optional<std::uint32_t>>(call::kAddVirtualDisplay, with_count(),
                                                    VirtualDisplayConfig{1920, 1080, 110, false, 60, "Virtual Desktop 1"});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().kind, BridgeErrorKind::NativeLibError);
  EXPECT_EQ(added.error().message, "the screen cannot grow");
  // A configuration no display can have is "nothing added", as before.
  EXPECT_EQ(f.call<std::optional<std::uint32_t>>(call::kAddVirtualDisplay, with_count(),
                                                 VirtualDisplayConfig{0, 1080, 110, false, 60, "bad"})
                .value(),
            std::nullopt);
  auto removed = f.call<Unit>(call::kRemoveVirtualDisplay, with_count(), kx::platform::kVirtualIdBase + 1);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message, "the server said no");
  auto all = f.call<Unit>(call::kRemoveAllVirtualDisplays, with_count());
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message, "the server said no");
  // Every call gave its count back.
  EXPECT_TRUE(f.lib->displays.release(displays));
  EXPECT_EQ(f.lib->displays.size(), 0u);
}

TEST(NativeServices, NewListenerGetsAChangeThatHappensWhileItIsAdded) {
  Fixture f;
  auto glasses = f.make(call::kNewGlassesService);
  const ArDevice air{"3318:0424", "Air", "XREAL", 0x3318, 0x0424, ar_device_type::Xreal{}};
  // The glasses arrive as the listener's first list goes out, and the
  // watcher gets every chance to hand the change out before the listener
  // is registered.
  ASSERT_TRUE(f.devices->wait_for_waits_above(0, kPatience));  // the watcher is waiting
  {
    std::lock_guard lock(f.mutex);
    f.after_next_post = [&](std::int64_t) {
      int before = f.devices->waits();
      f.devices->plug(air);
      (void)f.devices->wait_for_waits_above(before, 1s);
    };
  }
  f.lib->glasses.retain(glasses);
  ASSERT_TRUE(f.call<Unit>(call::kSetGlassesListener, glasses, std::string("9")));
  EXPECT_TRUE(f.newest(9, [&](const auto& frame) {
    auto list = decode_reply<std::vector<ArDevice>>(frame, true);
    return list && *list == std::vector<ArDevice>{air};
  }));
  f.lib->glasses.release(glasses);
}

TEST(NativeServices, ListenersKeepUpWhenANewOneSeesAChangeFirst) {
  Fixture f;
  auto glasses = f.make(call::kNewGlassesService);
  f.lib->glasses.retain(glasses);
  ASSERT_TRUE(f.call<Unit>(call::kSetGlassesListener, glasses, std::string("9")));
  ASSERT_EQ(f.frames(9, 1).size(), 1u);
  // Attached without the watcher noticing yet; the second listener reads it.
  const ArDevice one{"0483:5750", "One", "XREAL", 0x0483, 0x5750, ar_device_type::XrealOne{}};
  f.devices->plug(one, false);
  f.lib->glasses.retain(glasses);
  ASSERT_TRUE(f.call<Unit>(call::kSetGlassesListener, glasses, std::string("10")));
  auto has_one = [&](const auto& frame) {
    auto list = decode_reply<std::vector<ArDevice>>(frame, true);
    return list && *list == std::vector<ArDevice>{one};
  };
  EXPECT_TRUE(f.newest(10, has_one));
  EXPECT_TRUE(f.newest(9, has_one));
  f.lib->glasses.release(glasses);
}

TEST(NativeServices, SecondServerIsNotTakenForARenderer) {
  TempDir dir;
  std::string path = (dir.path / "kelmoxr.sock").string();
  Fixture f(path);
  auto first = f.make(call::kNewSocketService);
  f.lib->sockets.retain(first);
  ASSERT_TRUE(f.call<Unit>(call::kClientMessages, first, std::string("21")));
  f.lib->sockets.retain(first);
  ASSERT_TRUE(f.call<Unit>(call::kStartServer, first));

  auto second = f.make(call::kNewSocketService);
  f.lib->sockets.retain(second);
  auto refused = f.call<Unit>(call::kStartServer, second);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("another server listens"), std::string::npos) << refused.error().message;

  // Only the real renderer is reported, and nothing before it.
  auto renderer = platform::UnixStream::connect(path);
  ASSERT_TRUE(renderer) << renderer.error();
  ASSERT_TRUE(renderer->send_all("\"Pong\"\n"));
  ASSERT_TRUE(f.newest(21, [](const auto& frame) {
    auto m = decode_reply<ClientMessage>(frame, true);
    return m && std::holds_alternative<client_message::Pong>(*m);
  }));
  EXPECT_EQ(client_messages(f.all(21)),
            (std::vector<ClientMessage>{client_message::Connected{}, client_message::Pong{}}));
  f.lib->sockets.release(second);
  f.lib->sockets.release(first);
}

/// Lowers the descriptor limit so that no new descriptor can be made, and
/// puts it back when it goes.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit low = saved_;
    low.rlim_cur = static_cast<rlim_t>(lowest_free);
    ok_ = setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  ~DescriptorsExhausted() { restore(); }
  void restore() {
    if (ok_) setrlimit(RLIMIT_NOFILE, &saved_);
    ok_ = false;
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

TEST(NativeServices, FailingAcceptsBackOff) {
  TempDir dir;
  std::string path = (dir.path / "kelmoxr.sock").string();
  Fixture f;

  // The server's pauses after failed accepts, recorded; after four it stays
  // paused until the test lets it go on.
  std::mutex mutex;
  std::condition_variable_any cv;
  std::vector<std::chrono::milliseconds> pauses;  // guarded by mutex
  bool go_on = false;                             // guarded by mutex
  auto pause = [&](std::stop_token stop, std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex);
    pauses.push_back(delay);
    cv.notify_all();
    if (pauses.size() >= 4) cv.wait(lock, stop, [&] { return go_on; });
  };
  auto service = std::make_shared<SocketService>(
      *f.lib, [path]() -> tl::expected<std::string, std::string> { return path; }, pause);
  service->add_sink(21);
  ASSERT_TRUE(service->start_server());

  // A renderer knocks while the process has no descriptor left to accept it
  // with: every accept fails until descriptors are free again.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  DescriptorsExhausted exhausted;
  ASSERT_TRUE(exhausted.ok());
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, kPatience, [&] { return pauses.size() >= 4; }));
  }
  exhausted.restore();
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{100ms, 200ms, 400ms, 800ms}));
    go_on = true;
    cv.notify_all();
  }
  EXPECT_TRUE(f.newest(21, [](const auto& frame) {
    auto m = decode_reply<ClientMessage>(frame, true);
    return m && std::holds_alternative<client_message::Connected>(*m);
  }));
  ::close(fd);
  service.reset();
}

TEST(NativeServices, UnloadingWithThePickerOpenClosesIt) {
  auto picker = std::make_shared<OpenPicker>();
  Fixture f(std::nullopt, [&](Platform& p) { p.picker = picker; });
  auto targets = f.make(call::kNewCaptureTargetService);
  f.lib->capture_targets.retain(targets);
  WireWriter w;
  encode(w, targets);
  f.lib->call_async(call::kShowTargetPicker, 7, std::vector<std::uint8_t>(w.view().begin(), w.view().end()));
  ASSERT_TRUE(picker->wait_open());

  std::mutex mutex;
  std::condition_variable cv;
  bool gone = false;  // guarded by mutex
  std::thread unload([&] {
    f.lib.reset();
    std::lock_guard lock(mutex);
    gone = true;
    cv.notify_all();
  });
  bool in_time;
  {
    std::unique_lock lock(mutex);
    in_time = cv.wait_for(lock, kPatience, [&] { return gone; });
  }
  if (!in_time) picker->release();  // let the test end
  unload.join();
  EXPECT_TRUE(in_time) << "the library waited for the open picker";
  // Nothing is posted once the library is going away.
  EXPECT_TRUE(f.all(7).empty());
}

}  // namespace
}  // namespace kx::native
