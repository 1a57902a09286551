#include <gtest/gtest.h>

#include "base/wait_until.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "ar_bridge/ar_bridge.hpp"
#include "ar_drivers/orientation.hpp"
#include "ar_drivers/remote.hpp"
#include "base/log.hpp"
#include "test_support.hpp"

using namespace kx::ar_bridge;
using namespace kx::ar_bridge::testing;
namespace fe = kx::ar_driver_utils::events::fusion_event;
namespace fc = kx::ar_driver_utils::events::fusion_command;
namespace ift = kx::ar_driver_utils::events::imu_filter_type;
namespace ge = kx::ar_drivers::glasses_event;
using kx::ar_drivers::GlassesError;

namespace {

/// Collects log lines for the duration of a test.
class LogCapture {
 public:
  explicit LogCapture(std::string_view filter = "error") {
    kx::log::set_filter(kx::log::Filter::parse(filter));
    kx::log::set_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { kx::log::set_sink([](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); }); }
  std::string all() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (auto& l : lines_) out += l;
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct BridgeFixture {
  TempDir dir;
  ManualClock clock;
  std::shared_ptr<DriverScript> script = std::make_shared<DriverScript>();

  DriverOpener opener(std::string name = "Test Glasses", std::string serial = "  SN1 ") {
    return [script = script, name, serial](const auto&, const auto&) -> kx::ar_drivers::GlassesResult<kx::ar_drivers::DriverBox> {
      return kx::ar_drivers::DriverBox(std::make_unique<ScriptedDriver>(script, name, serial));
    };
  }
  ArBridge start(DriverOpener open) {
    return ArBridge::start_with(std::move(open), std::nullopt, std::nullopt, dir.str(), ift::Plain{}, clock.fn());
  }
};

using kx::wait_until;

/// Runs `f` on a thread of its own; false when it has not returned after a
/// generous deadline (it is then left running).
template <class F>
bool returns_in_time(F f) {
  auto done = std::make_shared<std::promise<void>>();
  auto ready = done->get_future();
  std::thread([f = std::move(f), done]() mutable {
    f();
    done->set_value();
  }).detach();
  return ready.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

/// The next event, waiting up to 30 s.
FusionEvent next(ArBridge& bridge) {
  auto e = bridge.events().recv_timeout(std::chrono::seconds(30));
  if (!e) throw std::runtime_error(std::string("no event: ") + kx::to_string(e.error()));
  return std::move(*e);
}

/// The next event that is not an orientation update or progress.
FusionEvent next_other(ArBridge& bridge) {
  for (;;) {
    auto e = next(bridge);
    if (!std::holds_alternative<fe::UpdateImu>(e) && !std::holds_alternative<fe::CalibrationProgress>(e)) return e;
  }
}

}  // namespace

TEST(Bridge, EventsArriveInOrderAndAReadErrorEndsTheConnection) {
  BridgeFixture f;
  auto bridge = f.start(f.opener());
  EXPECT_EQ(next(bridge), FusionEvent(fe::GlassConnected{"Test Glasses"}));
  EXPECT_EQ(next(bridge), FusionEvent(fe::Calibrated{false}));

  for (int i = 0; i < 5; ++i) f.script->push(ge::ImuSample(imu(static_cast<std::uint64_t>(i) * 10'000, glm::vec3(0, 0, 1))));
  f.script->push(ge::ZembraStatReport{true, "ok"});
  f.script->push(ge::AbsolutePose{glm::vec3(0, 0, 1), glm::quat(1, 0, 0, 0)});
  f.script->push(tl::unexpected(GlassesError::io(104, "Connection reset by peer")));

  std::vector<float> yaws;
  for (int i = 0; i < 4; ++i) {
    auto u = std::get<fe::UpdateImu>(next(bridge));
    yaws.push_back(u.orientation[1]);
  }
  for (std::size_t i = 1; i < yaws.size(); ++i) EXPECT_GT(yaws[i], yaws[i - 1]) << "in order";
  EXPECT_EQ(next(bridge), FusionEvent(fe::ZembraStatReport{true, "ok"}));
  auto pose = std::get<fe::UpdateImu>(next(bridge));
  EXPECT_EQ(pose.position, (std::array<float, 3>{0, 0, 1}));
  EXPECT_EQ(next(bridge),
            FusionEvent(fe::Error{"ReadError: IoError(Os { code: 104, message: \"Connection reset by peer\" })"}));
  EXPECT_EQ(next(bridge), FusionEvent(fe::GlassDisconnected{"Test Glasses_SN1"})) << "the trimmed serial joins the id";
  EXPECT_EQ(bridge.events().recv_timeout(std::chrono::seconds(30)).error(), kx::ChannelError::Disconnected);
  EXPECT_TRUE(f.dir.exists("calibration_data_test_glasses_sn1.json"));
}

TEST(Bridge, CommandsTakeEffect) {
  BridgeFixture f;
  auto bridge = f.start(f.opener("Test Glasses", "   "));
  next(bridge);
  next(bridge);

  f.script->push(ge::AbsolutePose{std::nullopt, glm::quat(0.8660254f, 0.0f, 0.5f, 0.0f)});
  next(bridge);
  bridge.send_command(fc::Recenter{});
  EXPECT_EQ(std::get<fe::UpdateImu>(next(bridge)).orientation, (std::array<float, 4>{0, 0, 0, 1}));

  bridge.send_command(fc::ResetPose{std::nullopt});
  bridge.send_command(fc::ResetPose{std::array<float, 7>{1, 2, 3, 1, 0, 0, 0}});
  bridge.send_command(fc::SetImuFilter{ift::Madgwick{0.1}});
  bridge.send_command(fc::StartCalibration{});
  EXPECT_EQ(next_other(bridge), FusionEvent(fe::CalibrationStarted{true}));
  bridge.send_command(fc::StopCalibration{});
  EXPECT_EQ(next_other(bridge), FusionEvent(fe::CalibrationStarted{false}));
  bridge.send_command(fc::ResetCalibration{});
  EXPECT_EQ(next_other(bridge), FusionEvent(fe::Calibrated{false}));
  {
    std::lock_guard lock(f.script->mutex);
    ASSERT_EQ(f.script->resets.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<kx::ar_drivers::pose_reset::ResetPose>(f.script->resets[0]));
    EXPECT_EQ(std::get<kx::ar_drivers::pose_reset::ResetOrigin>(f.script->resets[1]).pose[0], 1.0f);
  }

  // The Madgwick filter now runs: a still sensor tilted about x is pulled
  // towards gravity (the plain filter would keep pitch and roll at zero).
  for (std::uint64_t i = 0; i < 4; ++i)
    f.script->push(ge::ImuSample(imu(i * 10'000, glm::vec3(0.0f), glm::vec3(0.0f, 0.5f, 0.8660254f))));
  fe::UpdateImu u;
  for (int i = 0; i < 3; ++i) u = std::get<fe::UpdateImu>(next(bridge));
  const auto e = kx::ar_drivers::quat_to_euler_yxz(glm::quat(u.orientation[3], u.orientation[0], u.orientation[1], u.orientation[2]));
  EXPECT_GT(std::abs(e.pitch), 1e-4f);

  // Shutdown: disconnect with the bare name (blank serial), commands behind it unread.
  bridge.shutdown();
  EXPECT_EQ(next_other(bridge), FusionEvent(fe::GlassDisconnected{"Test Glasses"}));
  EXPECT_TRUE(f.script->destroyed);
}

TEST(Bridge, NoGlassesGivesAnErrorAndAClosedChannel) {
  BridgeFixture f;
  auto bridge = f.start([](const auto&, const auto&) -> kx::ar_drivers::GlassesResult<kx::ar_drivers::DriverBox> {
    return tl::unexpected(GlassesError::not_found());
  });
  EXPECT_EQ(next(bridge), FusionEvent(fe::Error{"GlassesError: Glasses not found"}));
  EXPECT_EQ(bridge.events().recv_timeout(std::chrono::seconds(30)).error(), kx::ChannelError::Disconnected);

  // Commands find no glasses: a warning each, and a calibration that was
  // asked for is answered with an error event for whoever asked.
  LogCapture log("warn");
  bridge.send_command(fc::Recenter{});
  bridge.send_command(fc::StartCalibration{});
  EXPECT_NE(log.all().find("WARN ar_bridge: Recenter not sent: no glasses connected"), std::string::npos) << log.all();
  EXPECT_NE(log.all().find("WARN ar_bridge: StartCalibration not sent: no glasses connected"), std::string::npos);
  EXPECT_EQ(log.all().find("SendError"), std::string::npos) << "no channel error: " << log.all();
  std::vector<FusionEvent> received;
  bridge.receive_events([&](FusionEvent e) {
    received.push_back(std::move(e));
    return true;
  });
  EXPECT_EQ(received, (std::vector<FusionEvent>{fe::Error{"Cannot calibrate: no glasses connected"}}));
}

TEST(Bridge, InertBridge) {
  LogCapture log;
  auto bridge = ArBridge::inert();
  EXPECT_EQ(bridge.try_recv_event().error(), kx::ChannelError::Disconnected);
  EXPECT_TRUE(returns_in_time([&] { bridge.shutdown(); }));
  EXPECT_EQ(log.all(), "") << "shutdown of an inert bridge logs nothing (it has nothing to wait for)";
  // Errors only: the dropped command's warning is not among them.
  bridge.send_command(fc::Recenter{});
  EXPECT_EQ(log.all(), "");
}

TEST(Bridge, ShutdownKeepsItsDeadlineWithFullChannels) {
  BridgeFixture f;
  LogCapture log;
  auto bridge = f.start(f.opener());
  // Nobody takes events: the thread ends up waiting on a full event channel.
  for (int i = 0; i < 200; ++i) f.script->push(ge::AbsolutePose{std::nullopt, glm::quat(1, 0, 0, 0)});
  ASSERT_TRUE(wait_until([&] { return bridge.events().len() == kEventCapacity; }));
  // Fill the command channel and queue more behind it; none of it waits.
  for (std::size_t i = 0; i < kCommandCapacity + 3; ++i) bridge.send_command(fc::Recenter{});
  EXPECT_EQ(bridge.queued_commands(), 3u);

  EXPECT_TRUE(returns_in_time([&] { bridge.shutdown(); }));
  EXPECT_NE(log.all().find("ar_bridge shutdown timed out after 50ms; continuing app exit"), std::string::npos);
  EXPECT_EQ(bridge.queued_commands(), 0u);

  { auto dropped = std::move(bridge); }
  EXPECT_EQ(log.all().find("timed out after 2s"), std::string::npos) << "after shutdown the drop does not wait again";
}

TEST(Bridge, AStopWhileTheRemoteSourceWaitsForDataEndsInTimeWithoutAnError) {
  BridgeFixture f;
  LogCapture log;
  auto bridge = f.start([](const auto&, const auto&) { return kx::ar_drivers::open_remote("127.0.0.1:0"); });
  EXPECT_EQ(next(bridge), FusionEvent(fe::GlassConnected{"Remote"}));
  EXPECT_EQ(next(bridge), FusionEvent(fe::Calibrated{false}));
  // The source has nothing to read: the thread waits in the socket, as
  // after the last pose of a phone. The stop ends that wait.
  EXPECT_TRUE(returns_in_time([&] { bridge.shutdown(); }));
  EXPECT_EQ(log.all(), "") << "a clean stop is no error";
  EXPECT_EQ(next_other(bridge), FusionEvent(fe::GlassDisconnected{"Remote_-"}));
  EXPECT_EQ(bridge.events().recv_timeout(std::chrono::seconds(30)).error(), kx::ChannelError::Disconnected)
      << "the thread has ended";
}

TEST(Bridge, AThreadStillClosingTheGlassesAfterTheDeadlineIsNoError) {
  BridgeFixture f;
  LogCapture log("info");
  auto release = std::make_shared<std::promise<void>>();
  // A device whose closing takes its time (a library winding down).
  struct SlowToClose final : kx::ar_drivers::GlassesDriver {
    SlowToClose(std::shared_ptr<DriverScript> s, std::shared_future<void> r)
        : script(std::move(s)), released(std::move(r)) {}
    ~SlowToClose() override {
      released.wait();
      std::lock_guard lock(script->mutex);
      script->destroyed = true;
    }
    kx::ar_drivers::GlassesResult<kx::ar_drivers::GlassesEvent> read_event() override {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return tl::unexpected(GlassesError::packet_timeout());
    }
    kx::ar_drivers::GlassesResult<std::string> serial() override { return std::string("1"); }
    std::string_view name() const override { return "Slow"; }
    std::shared_ptr<DriverScript> script;
    std::shared_future<void> released;
  };
  auto bridge = f.start([script = f.script, r = release->get_future().share()](const auto&, const auto&)
                            -> kx::ar_drivers::GlassesResult<kx::ar_drivers::DriverBox> {
    return kx::ar_drivers::DriverBox(std::make_unique<SlowToClose>(script, r));
  });
  next(bridge);
  EXPECT_TRUE(returns_in_time([&] { bridge.shutdown(); }));
  EXPECT_NE(log.all().find("INFO ar_bridge: ar_bridge still closing the glasses after 50ms; continuing app exit"),
            std::string::npos)
      << log.all();
  EXPECT_EQ(log.all().find("ERROR"), std::string::npos) << log.all();
  release->set_value();
  EXPECT_TRUE(wait_until([&] {
    std::lock_guard lock(f.script->mutex);
    return f.script->destroyed;
  }));
}

TEST(Bridge, CommandsBeyondTheChannelWaitInOrderWithoutHoldingTheCaller) {
  BridgeFixture f;
  auto bridge = f.start(f.opener());
  // The thread waits on a full event channel and serves no commands.
  for (int i = 0; i < 200; ++i) f.script->push(ge::AbsolutePose{std::nullopt, glm::quat(1, 0, 0, 0)});
  ASSERT_TRUE(wait_until([&] { return bridge.events().len() == kEventCapacity; }));
  for (int i = 0; i < 12; ++i) bridge.send_command(fc::ResetPose{std::array<float, 7>{float(i), 0, 0, 0, 0, 0, 1}});
  EXPECT_EQ(bridge.queued_commands(), 12 - kCommandCapacity);

  // Taking events (at most one channel's worth a call) lets the thread go
  // on; flushing hands it the rest, in order.
  std::size_t taken = 0;
  bridge.receive_events([&](FusionEvent) { return ++taken < 1000; });
  EXPECT_EQ(taken, kEventCapacity);
  ASSERT_TRUE(wait_until([&] {
    bridge.receive_events([](FusionEvent) { return true; });
    bridge.flush_commands();
    std::lock_guard lock(f.script->mutex);
    return f.script->resets.size() == 12;
  }));
  std::lock_guard lock(f.script->mutex);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(std::get<kx::ar_drivers::pose_reset::ResetOrigin>(f.script->resets[i]).pose[0], float(i));
}

TEST(Bridge, DropShutsTheThreadDown) {
  BridgeFixture f;
  std::weak_ptr<DriverScript> watch = f.script;
  {
    auto bridge = f.start(f.opener());
    next(bridge);
  }
  EXPECT_TRUE(f.script->destroyed) << "the drop waited for the thread, which released the driver";
}

TEST(Bridge, ARequestedTypeThatFailsFallsBackToDetection) {
  std::vector<std::string> tried;
  kx::ar_drivers::DriverFactory factory;
  auto script = std::make_shared<DriverScript>();
  auto fail = [&](std::string brand) {
    return [&tried, brand](const kx::ar_drivers::OpenContext&) -> kx::ar_drivers::GlassesResult<kx::ar_drivers::DriverBox> {
      tried.push_back(brand);
      return tl::unexpected(GlassesError::other("busy"));
    };
  };
  factory.brands = {fail("xreal"), fail("xreal_one"), fail("rokid"), fail("nreal"), fail("rayneo"), fail("zembra")};
  factory.brands.rayneo = [&](const kx::ar_drivers::OpenContext&) -> kx::ar_drivers::GlassesResult<kx::ar_drivers::DriverBox> {
    tried.push_back("rayneo");
    return kx::ar_drivers::DriverBox(std::make_unique<ScriptedDriver>(script, "RayNeo", "1"));
  };
  auto driver = open_glasses(kx::ar_drivers::ar_device_type::Nreal{}, std::nullopt, factory);
  ASSERT_TRUE(driver);
  EXPECT_EQ((*driver)->name(), "RayNeo");
  EXPECT_EQ(tried, (std::vector<std::string>{"nreal", "xreal", "xreal_one", "zembra", "rokid", "rayneo"}));
}

TEST(Bridge, WhenDetectionFindsNothingTheRequestedTypesOwnFailureIsReported) {
  kx::ar_drivers::DriverFactory factory;
  auto none = [](const kx::ar_drivers::OpenContext&) -> kx::ar_drivers::GlassesResult<kx::ar_drivers::DriverBox> {
    return tl::unexpected(GlassesError::not_found());
  };
  factory.brands = {none, none, none, none, none, none};
  // A remote source whose port another program holds.
  const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  LogCapture log;
  const kx::ar_drivers::ArDeviceType busy =
      kx::ar_drivers::ar_device_type::Remote{"127.0.0.1:" + std::to_string(ntohs(address.sin_port))};
  auto driver = open_glasses(busy, std::nullopt, factory);
  ::close(holder);
  ASSERT_FALSE(driver);
  EXPECT_EQ(driver.error().kind(), GlassesError::Kind::IoError);
  EXPECT_NE(driver.error().message().find("Address already in use"), std::string::npos) << driver.error().message();
  EXPECT_NE(log.all().find("Failed to open Remote("), std::string::npos) << log.all();

  // Glasses of the requested type that are just not there: detection's answer.
  auto absent = open_glasses(kx::ar_drivers::ar_device_type::Rokid{}, std::nullopt, factory);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().kind(), GlassesError::Kind::NotFound);
}
