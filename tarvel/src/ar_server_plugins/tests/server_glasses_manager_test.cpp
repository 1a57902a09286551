#include "ar_server_plugins/server_glasses_manager.hpp"

#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/wait_until.hpp"

#include "common_qor/storage_manager.hpp"

using namespace tarvel::ar_server_plugins;
using namespace std::chrono_literals;
using kx::ar_bridge::ArBridge;
using kx::engine::App;
namespace ev = kx::ar_driver_utils::events;
namespace fe = ev::fusion_event;
namespace fc = ev::fusion_command;
namespace ad = kx::ar_drivers;

namespace {

/// What the flood driver was asked to do, and its off switch.
struct DriverLog {
  std::mutex mutex;
  std::vector<float> resets;  // guarded by mutex: the first value of each new origin
  std::atomic<bool> stop{false};
};

/// Glasses that never run out of poses: every read returns the next one at
/// once, a stream far faster than the fixed step. Once told to stop, a read
/// fails and the bridge thread ends.
class FloodDriver final : public ad::GlassesDriver {
 public:
  explicit FloodDriver(std::shared_ptr<DriverLog> log) : log_(std::move(log)) {}
  ad::GlassesResult<ad::GlassesEvent> read_event() override {
    if (log_->stop) return tl::unexpected(ad::GlassesError::other("unplugged"));
    yaw_ += 0.001f;
    return ad::glasses_event::EulerPose{yaw_, 0.0f, 0.0f};
  }
  ad::GlassesResult<std::string> serial() override { return std::string(); }
  std::string_view name() const override { return "Flood Glasses"; }
  void reset_pose(const ad::PoseReset& reset) override {
    std::lock_guard lock(log_->mutex);
    if (const auto* origin = std::get_if<ad::pose_reset::ResetOrigin>(&reset)) log_->resets.push_back(origin->pose[0]);
  }

 private:
  std::shared_ptr<DriverLog> log_;
  float yaw_ = 0.0f;
};

struct Seen {
  std::size_t poses = 0;
};

void count_poses(kx::engine::MessageReader<ev::FusionEvent> events, kx::engine::ResMut<Seen> seen) {
  for (const auto& e : events.read())
    if (std::holds_alternative<fe::UpdateImu>(e)) ++seen->poses;
}

using kx::wait_until;

/// A pose server's glasses coupling on a real bridge thread fed by the flood
/// driver, stepped one fixed step at a time.
struct Fixture {
  std::filesystem::path dir;
  std::shared_ptr<DriverLog> log = std::make_shared<DriverLog>();
  std::shared_ptr<kx::engine::FakeClock> clock = std::make_shared<kx::engine::FakeClock>();
  App app;

  Fixture() {
    std::string templ = (std::filesystem::temp_directory_path() / "tarvel-glasses-XXXXXX").string();
    dir = mkdtemp(templ.data());
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    app.set_clock(clock);
    app.add_message<ev::FusionCommand>();
    app.add_message<ev::FusionEvent>();
    app.add_message<kx::ipc::ClientMessage>();
    app.add_message<CliCommand>();
    app.insert_resource(kx::storage_manager::create_persistent("glasses_imu_config", kx::common_qor::ImuConfig{}));
    app.insert_resource(Seen{});
    app.insert_resource(ArBridge::start_with(
        [log = log](const auto&, const auto&) -> ad::GlassesResult<ad::DriverBox> {
          return ad::DriverBox(std::make_unique<FloodDriver>(log));
        },
        std::nullopt, std::nullopt, dir.string(), ev::imu_filter_type::Plain{}));
    app.add_plugins(ServerGlassesManager{});
    app.add_systems(kx::engine::Schedule::FixedUpdate, count_poses);
    app.update();  // start-up, no fixed step yet
  }
  ~Fixture() {
    // Unplug the glasses and take events until the bridge thread has ended.
    log->stop = true;
    auto& events = bridge().events();
    wait_until([&] {
      auto next = events.try_recv();
      return !next && next.error() == kx::ChannelError::Disconnected;
    });
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  ArBridge& bridge() { return app.world().resource<ArBridge>(); }

  /// One fixed step. A step that does not come back is a failure; the
  /// bridge's events are then taken from here so that it may still end, and
  /// when it does not, the test program ends.
  bool step() {
    clock->advance(kx::engine::kDefaultFixedStep);
    auto& events = bridge().events();
    auto done = std::async(std::launch::async, [this] { app.update(); });
    if (done.wait_for(30s) == std::future_status::ready) return true;
    ADD_FAILURE() << "the fixed step is blocked";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (done.wait_for(1ms) != std::future_status::ready) {
      (void)events.try_recv();
      if (std::chrono::steady_clock::now() > deadline) {
        std::fputs("the fixed step never came back\n", stderr);
        std::_Exit(1);
      }
    }
    return false;
  }
  std::vector<float> resets() {
    std::lock_guard lock(log->mutex);
    return log->resets;
  }
};

}  // namespace

TEST(ServerGlassesManager, AFloodOfPosesAndCommandsNeverHoldsTheFixedStep) {
  Fixture f;
  // The bridge thread waits on a full event channel.
  ASSERT_TRUE(wait_until([&] { return f.bridge().events().len() == kx::ar_bridge::kEventCapacity; }));

  // Twelve commands in one step: more than the command channel holds.
  std::vector<float> expected;
  for (int i = 0; i < 12; ++i) {
    expected.push_back(static_cast<float>(i));
    f.app.world().write_message(ev::FusionCommand{fc::ResetPose{std::array<float, 7>{float(i), 0, 0, 0, 0, 0, 1}}});
  }
  ASSERT_TRUE(f.step());
  const auto first_poses = f.app.world().resource<Seen>().poses;
  EXPECT_GT(first_poses, 0u);
  EXPECT_LE(first_poses, kx::ar_bridge::kEventCapacity) << "one channel's worth per step";

  // Later steps deliver the rest in order, and the poses keep coming.
  ASSERT_TRUE(wait_until([&] { return f.step() && f.resets().size() >= expected.size(); }));
  EXPECT_EQ(f.resets(), expected);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.step());
  EXPECT_GT(f.app.world().resource<Seen>().poses, first_poses);
}
