// The library's services with fake platform facilities, called through the
// same request and reply frames the bridge uses, without loading the library.

#include <condition_variable>

#include <gtest/gtest.h>

#include "bridge/api.hpp"
#include "bridge/reply.hpp"
#include "native/library.hpp"
#include "native/services.hpp"

namespace kx::native {
namespace {

using namespace std::chrono_literals;
using namespace kx::bridge;

class FakeDevices final : public DeviceSource {
 public:
  std::vector<ArDevice> connected_glasses() override {
    std::lock_guard lock(mutex_);
    return glasses_;
  }
  std::vector<UsbDevice> usb_devices() override { return {}; }
  void wait_for_change(std::stop_token stop, std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, stop, timeout, [&] { return changed_; });
    changed_ = false;
  }
  void plug(ArDevice d) {
    std::lock_guard lock(mutex_);
    glasses_.push_back(std::move(d));
    changed_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::vector<ArDevice> glasses_;  // guarded by mutex_
  bool changed_ = false;           // guarded by mutex_
};

struct Fixture {
  std::shared_ptr<platform::ScriptedMonitors> monitors = std::make_shared<platform::ScriptedMonitors>();
  std::shared_ptr<platform::ScriptedPicker> picker = std::make_shared<platform::ScriptedPicker>();
  std::shared_ptr<platform::RecordingBus> bus = std::make_shared<platform::RecordingBus>();
  std::shared_ptr<FakeDevices> devices = std::make_shared<FakeDevices>();
  std::unique_ptr<Library> lib;

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> posted;  // guarded by mutex

  Fixture() {
    Platform p;
    p.monitors = monitors;
    p.picker = picker;
    p.gamepads = bus;
    p.devices = devices;
    p.socket_path = [] { return tl::expected<std::string, std::string>(tl::unexpect, "no socket in this test"); };
    p.storage_dir = [] { return std::string("/nonexistent"); };
    lib = std::make_unique<Library>(std::move(p));
    lib->set_poster([this](std::int64_t port, std::span<const std::uint8_t> frame) {
      std::lock_guard lock(mutex);
      posted.emplace_back(port, std::vector<std::uint8_t>(frame.begin(), frame.end()));
      cv.notify_all();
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
    cv.wait_for(lock, 5s, [&] {
      out.clear();
      for (auto& [p, f] : posted)
        if (p == port) out.push_back(f);
      return out.size() >= n;
    });
    return out;
  }
};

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

}  // namespace
}  // namespace kx::native
