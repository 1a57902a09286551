// The workspace's glasses manager: the head pose arithmetic, the glasses
// state and calibration flow on a headless world stepped one fixed step at
// a time (fake clock), and the coupling to a real bridge thread fed by
// scripted drivers, including a paused stream that must not hold the
// bridge or the fixed step.

#include "plugins/glasses_manager.hpp"

#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/wait_until.hpp"

#include "base/log.hpp"
#include "common_qor/storage_manager.hpp"
#include "plugins/ui_triggers.hpp"

using namespace tarvel::plugins;
using namespace kx::engine;
using namespace std::chrono_literals;
using kx::ar_bridge::ArBridge;
using kx::tarvel::data::GlassState;
namespace ev = kx::ar_driver_utils::events;
namespace fe = ev::fusion_event;
namespace fc = ev::fusion_command;
namespace cm = kx::ipc::client_message;
namespace ad = kx::ar_drivers;

namespace {

/// Same rotation (either sign of the quaternion).
::testing::AssertionResult same_rotation(const Quat& a, const Quat& b) {
  const float dot = std::abs(glm::dot(glm::normalize(a), glm::normalize(b)));
  if (dot > 1.0f - 1e-5f) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "angles " << to_euler_yxz(a).x << "," << to_euler_yxz(a).y << ","
                                       << to_euler_yxz(a).z << " vs " << to_euler_yxz(b).x << ","
                                       << to_euler_yxz(b).y << "," << to_euler_yxz(b).z;
}

std::array<float, 4> xyzw(const Quat& q) { return quat_to_xyzw(q); }

// --- the head pose -----------------------------------------------------------------

TEST(HeadPose, ReferencesInversionsAndSensitivitiesActOnEachEulerAngle) {
  struct Case {
    const char* name;
    Quat reference, base, head;
    bool invert_yaw, invert_pitch, invert_roll;
    float yaw_sens, pitch_sens, roll_sens;
    Quat expected;
  };
  const Quat id = quat_identity();
  const Case cases[] = {
      {"plain", id, id, from_euler_yxz(0.3f, 0.2f, 0.1f), false, false, false, 1, 1, 1,
       from_euler_yxz(0.3f, 0.2f, 0.1f)},
      {"inverted yaw, doubled pitch, frozen roll", id, id, from_euler_yxz(0.3f, 0.2f, 0.1f), true, false, false, 1, 2,
       0, from_euler_yxz(-0.3f, 0.4f, 0.0f)},
      {"inverted pitch and roll, half yaw", id, id, from_euler_yxz(0.4f, -0.2f, 0.3f), false, true, true, 0.5f, 1, 1,
       from_euler_yxz(0.2f, 0.2f, -0.3f)},
      {"all frozen", id, id, from_euler_yxz(0.4f, -0.2f, 0.3f), false, false, false, 0, 0, 0, id},
      {"relative to the straight-ahead reference", from_euler_yxz(0.3f, 0, 0), id, from_euler_yxz(0.5f, 0, 0), false,
       false, false, 1, 1, 1, from_euler_yxz(0.2f, 0, 0)},
      {"on top of the base rotation", id, from_euler_yxz(1.0f, 0, 0), from_euler_yxz(0, 0.25f, 0), false, false, false,
       1, 1, 1, from_euler_yxz(1.0f, 0, 0) * from_euler_yxz(0, 0.25f, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlassState g = GlassState::with_key("test");
    g.glasses_reference = xyzw(c.reference);
    g.camera_base_rotation = xyzw(c.base);
    g.invert_yaw = c.invert_yaw;
    g.invert_pitch = c.invert_pitch;
    g.invert_roll = c.invert_roll;
    g.yaw_sensitivity = c.yaw_sens;
    g.pitch_sensitivity = c.pitch_sens;
    g.roll_sensitivity = c.roll_sens;
    Transform camera = Transform::from_xyz(0, 0, 5);
    EXPECT_FALSE(apply_head_pose(g, xyzw(c.head), std::nullopt, camera));
    EXPECT_TRUE(same_rotation(camera.rotation, c.expected));
    EXPECT_EQ(camera.translation, Vec3(0, 0, 5));
  }
}

TEST(HeadPose, PositionalTrackingStartsInPlaceThenFollowsTheScaledPosition) {
  GlassState g = GlassState::with_key("test");
  Transform camera = Transform::from_xyz(0, 0, 5);
  const auto head = xyzw(quat_identity());

  // First sample: tracking starts, the camera stays where it is.
  EXPECT_TRUE(apply_head_pose(g, head, std::array<float, 3>{0.1f, 0.2f, 0.3f}, camera));
  EXPECT_EQ(camera.translation, Vec3(0, 0, 5));
  ASSERT_TRUE(g.last_scaled_position);
  EXPECT_FLOAT_EQ((*g.last_scaled_position)[1], 1.0f);  // sensitivity 5
  EXPECT_EQ(g.position_reference, *g.last_scaled_position);
  EXPECT_EQ(g.reference_world_position, (std::array<float, 3>{0, 0, 5}));

  // Scaled 1 higher in y than the reference: the camera moves 1 down; x and
  // z follow as they are.
  EXPECT_FALSE(apply_head_pose(g, head, std::array<float, 3>{0.1f, 0.4f, 0.3f}, camera));
  EXPECT_NEAR(camera.translation.x, 0.0f, 1e-5f);
  EXPECT_NEAR(camera.translation.y, -1.0f, 1e-5f);
  EXPECT_NEAR(camera.translation.z, 5.0f, 1e-5f);
  EXPECT_FALSE(apply_head_pose(g, head, std::array<float, 3>{0.3f, 0.2f, 0.1f}, camera));
  EXPECT_NEAR(camera.translation.x, 1.0f, 1e-5f);
  EXPECT_NEAR(camera.translation.y, 0.0f, 1e-5f);
  EXPECT_NEAR(camera.translation.z, 4.0f, 1e-5f);

  // The movement turns with the base rotation (a quarter turn to the left:
  // +x becomes -z).
  g.camera_base_rotation = xyzw(from_euler_yxz(1.5707964f, 0, 0));
  EXPECT_FALSE(apply_head_pose(g, head, std::array<float, 3>{0.3f, 0.2f, 0.3f}, camera));
  EXPECT_NEAR(camera.translation.x, 0.0f, 1e-5f);
  EXPECT_NEAR(camera.translation.z, 4.0f, 1e-5f);

  // Paused 6DoF: positions are ignored.
  g.pause_6dof = true;
  const Vec3 before = camera.translation;
  EXPECT_FALSE(apply_head_pose(g, head, std::array<float, 3>{9, 9, 9}, camera));
  EXPECT_EQ(camera.translation, before);
}

TEST(CalibrationText, PercentCutToAWholeNumberFrom0To255) {
  const std::pair<float, const char*> cases[] = {
      {0.456f, "Calibrating 45%"}, {3.0f, "Calibrating 255%"}, {-0.5f, "Calibrating 0%"},
      {NAN, "Calibrating 0%"},     {0.0f, "Calibrating 0%"},    {1.0f, "Calibrating 100%"},
      {2.559f, "Calibrating 255%"}, {1e30f, "Calibrating 255%"}};
  for (const auto& [progress, text] : cases) EXPECT_EQ(calibration_text(progress), text) << progress;
}

// --- the glasses state and calibration flow --------------------------------------------

/// Log lines of the test.
struct LogLines {
  std::mutex mutex;
  std::vector<std::string> lines;  // guarded by mutex
  std::size_t count(std::string_view text) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; }));
  }
};

/// The glasses manager on a headless world with a temp storage folder and a
/// fake clock; the bridge is given by the test (inert by default, so the
/// events come from the test's own messages).
struct Fixture {
  std::filesystem::path dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  App app;
  Entity camera;
  std::vector<std::string> popups;
  std::vector<kx::ipc::ClientMessage> client;
  std::shared_ptr<LogLines> log = std::make_shared<LogLines>();

  explicit Fixture(std::function<void(const std::filesystem::path&)> prepare_storage = {}) {
    std::string templ = (std::filesystem::temp_directory_path() / "tarvel-glasses-XXXXXX").string();
    dir = mkdtemp(templ.data());
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    if (prepare_storage) prepare_storage(storage());
    kx::log::set_filter(kx::log::Filter::parse("info"));
    kx::log::set_sink([log = log](std::string_view line) {
      std::lock_guard lock(log->mutex);
      log->lines.emplace_back(line);
    });
    app.set_clock(clock);
    app.add_message<ev::FusionCommand>();
    app.add_message<ev::FusionEvent>();
    app.add_message<kx::ipc::ClientMessage>();
    app.add_observer([this](On<ShowPopupTrigger> t) { popups.push_back(t->text); });
    app.add_systems(Schedule::Last, [this](MessageReader<kx::ipc::ClientMessage> r) {
      for (const auto& m : r.read()) client.push_back(m);
    });
    camera = app.world().spawn(Camera{}, Transform::from_xyz(0, 0, 5));
    app.add_plugins(GlassesManagerPlugin{});
  }
  ~Fixture() {
    kx::log::set_sink([](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); });
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path storage() const { return kx::storage_manager::storage_dir(); }
  void use_bridge(ArBridge bridge) {
    app.insert_resource(std::move(bridge));
    app.update();  // start-up, no fixed step yet
  }
  /// Writes `events` as the bridge's events would be passed on and runs one
  /// fixed step; returns what it printed.
  std::string step(std::vector<ev::FusionEvent> events = {}) {
    for (auto& e : events) app.world().write_message(std::move(e));
    clock->advance(kDefaultFixedStep);
    testing::internal::CaptureStdout();
    app.update();
    return testing::internal::GetCapturedStdout();
  }
  GlassStateValue* glass() { return app.world().get_resource<GlassStateValue>(); }
  std::vector<Entity> texts() {
    std::vector<Entity> out;
    if (auto* s = app.world().storage<CalibrationProgress>()) {
      for (std::size_t i = 0; i < s->size(); ++i) out.push_back(s->entity_at(i));
    }
    return out;
  }
  std::string text_of(Entity e) { return app.world().get<Text>(e)->text; }
  Transform& camera_transform() { return *app.world().get<Transform>(camera); }
};

struct InertFixture : Fixture {
  explicit InertFixture(std::function<void(const std::filesystem::path&)> prepare = {}) : Fixture(std::move(prepare)) {
    use_bridge(ArBridge::inert());
  }
};

TEST(GlassStateLoader, MyGlassesGetTheirStateFileOnConnectAndLoseTheValueOnDisconnect) {
  InertFixture f;
  const std::string out = f.step({fe::GlassConnected{"My Glasses"}});
  EXPECT_NE(out.find("Glasses local state: GlassState { name: \"my_glasses\""), std::string::npos) << out;
  EXPECT_EQ(f.popups, std::vector<std::string>{"Glasses connected"});
  const auto file = f.storage() / "glasses_state_my_glasses.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  ASSERT_NE(f.glass(), nullptr);
  EXPECT_EQ(f.glass()->get(), GlassState::with_key("my_glasses"));

  // A second connection while the state exists: the rest of that run's
  // events are dropped.
  const std::string again = f.step({fe::GlassConnected{"My Glasses"}, fe::Error{"dropped"}});
  EXPECT_NE(again.find("No need to spawn glasses local state\n"), std::string::npos);
  EXPECT_EQ(f.popups.size(), 1u);

  // Statistics and errors go to the control application; errors are popups too.
  f.step({fe::ZembraStatReport{true, "sent"}, fe::Error{"GlassesError: gone"}});
  EXPECT_EQ(f.client, (std::vector<kx::ipc::ClientMessage>{cm::GlassesFusionEvent{fe::ZembraStatReport{true, "sent"}},
                                                           cm::GlassesFusionEvent{fe::Error{"GlassesError: gone"}}}));
  EXPECT_EQ(f.popups.back(), "GlassesError: gone");

  // Disconnection: popup, the value goes, nothing is written.
  std::ifstream before_stream(file);
  const std::string before((std::istreambuf_iterator<char>(before_stream)), {});
  f.glass()->get_mut().pause_3dof = true;  // in memory only
  const std::string gone = f.step({fe::GlassDisconnected{"My Glasses"}});
  EXPECT_NE(gone.find("Glasses disconnected: My Glasses\n"), std::string::npos);
  EXPECT_EQ(f.popups.back(), "Glasses disconnected");
  EXPECT_EQ(f.glass(), nullptr);
  std::ifstream after_stream(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after_stream)), {}), before);

  // Back again: the saved settings are read, not the defaults.
  f.step({fe::GlassConnected{"My Glasses"}});
  ASSERT_NE(f.glass(), nullptr);
  EXPECT_FALSE(f.glass()->get().pause_3dof);
}

TEST(GlassStateLoader, ACalibrationWithoutGlassesIsToldToTheUserAndTheControlApplication) {
  InertFixture f;  // no glasses: the bridge has no thread
  f.app.world().write_message(ev::FusionCommand{fc::StartCalibration{}});
  f.step();
  f.step();
  const std::string text = "Cannot calibrate: no glasses connected";
  EXPECT_EQ(f.popups, std::vector<std::string>{text});
  EXPECT_EQ(f.client, (std::vector<kx::ipc::ClientMessage>{cm::GlassesFusionEvent{fe::Error{text}}}));
  EXPECT_EQ(f.log->count("SendError"), 0u) << "not a channel error";
}

TEST(GlassStateLoader, SavedSettingsAreReadAndADeviceNameNeverLeavesTheStorageFolder) {
  InertFixture f([](const std::filesystem::path&) {
    auto saved = kx::storage_manager::create_persistent("glasses_state_xreal_air_2", GlassState::with_key("x"));
    ASSERT_TRUE(saved.update([](GlassState& g) { g.yaw_sensitivity = 3.0f; }));
  });
  f.step({fe::GlassConnected{"XREAL Air 2"}});
  ASSERT_NE(f.glass(), nullptr);
  EXPECT_EQ(f.glass()->get().yaw_sensitivity, 3.0f);

  InertFixture evil;
  evil.step({fe::GlassConnected{"../../Evil/../Glasses"}});
  ASSERT_NE(evil.glass(), nullptr);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(evil.dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::filesystem::equivalent(files[0].parent_path(), evil.storage())) << files[0];
  EXPECT_EQ(files[0].filename().string().rfind("glasses_state_", 0), 0u) << files[0];
}

TEST(GlassStateLoader, ACalibratedEventBeforeTheGlassesStateWaitsAndIsHandledAgain) {
  InertFixture f;
  std::string out = f.step({fe::Calibrated{false}});
  EXPECT_NE(out.find("Glasses calibrated: false\nFailed to update calibration status\n"), std::string::npos) << out;
  EXPECT_EQ(f.popups, std::vector<std::string>{kNotCalibratedPopup});

  out = f.step({fe::GlassConnected{"My Glasses"}, fe::Calibrated{true}});  // the state comes after this run
  EXPECT_EQ(f.glass()->get().is_calibrated, false);
  out = f.step();
  EXPECT_NE(out.find("Adding pending fusion event to query: Calibrated(true)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Adding pending fusion event to query: Calibrated(false)\n"), std::string::npos) << out;
  // Latest pending first, so the older outcome is the last one applied.
  EXPECT_LT(out.find("Calibrated(true)"), out.find("Calibrated(false)"));
  EXPECT_EQ(f.glass()->get().is_calibrated, false);
  EXPECT_EQ(std::count(f.popups.begin(), f.popups.end(), std::string(kNotCalibratedPopup)), 2);

  f.step({fe::Calibrated{true}});
  EXPECT_TRUE(f.glass()->get().is_calibrated);
  EXPECT_EQ(f.step().find("Adding pending"), std::string::npos);  // nothing left over
}

TEST(GlassStateLoader, OneCalibrationTextFromStartToEndWithOneMessageEach) {
  InertFixture f;
  f.step({fe::GlassConnected{"My Glasses"}});

  // Started in two runs, and twice in one run: one text, one message.
  f.step({fe::CalibrationStarted{true}});
  f.step({fe::CalibrationStarted{true}, fe::CalibrationStarted{true}});
  ASSERT_EQ(f.texts().size(), 1u);
  EXPECT_EQ(f.text_of(f.texts()[0]), "Calibrating 0%");
  EXPECT_EQ(f.client, (std::vector<kx::ipc::ClientMessage>{cm::CalibrationStarted{}}));
  EXPECT_TRUE(f.glass()->get().is_calibrating);

  f.step({fe::CalibrationProgress{0.456f}});
  EXPECT_EQ(f.text_of(f.texts()[0]), "Calibrating 45%");
  EXPECT_EQ(f.glass()->get().calibration_progress, std::optional<float>(0.456f));

  f.step({fe::CalibrationStarted{false}});
  EXPECT_TRUE(f.texts().empty());
  EXPECT_EQ(f.client, (std::vector<kx::ipc::ClientMessage>{cm::CalibrationStarted{}, cm::CalibrationComplete{}}));
  EXPECT_FALSE(f.glass()->get().is_calibrating);
  EXPECT_FALSE(f.glass()->get().calibration_progress);

  // An end without a text tells the control application nothing.
  f.step({fe::CalibrationStarted{false}});
  EXPECT_EQ(f.client.size(), 2u);

  // Started, progressing and ended within one run.
  f.step({fe::CalibrationStarted{true}, fe::CalibrationProgress{0.5f}, fe::CalibrationStarted{false}});
  f.step();
  EXPECT_TRUE(f.texts().empty());
  EXPECT_EQ(f.client, (std::vector<kx::ipc::ClientMessage>{cm::CalibrationStarted{}, cm::CalibrationComplete{},
                                                            cm::CalibrationStarted{}, cm::CalibrationComplete{}}));
}

TEST(GlassStateLoader, CalibrationEventsWithoutGlassesStillDriveTheText) {
  InertFixture f;
  f.step({fe::CalibrationStarted{true}});
  ASSERT_EQ(f.texts().size(), 1u);
  f.step({fe::CalibrationProgress{3.0f}});
  EXPECT_EQ(f.text_of(f.texts()[0]), "Calibrating 255%");
  f.step({fe::CalibrationProgress{-1.0f}});
  EXPECT_EQ(f.text_of(f.texts()[0]), "Calibrating 0%");
  EXPECT_EQ(f.glass(), nullptr);
}

// --- with a real bridge thread --------------------------------------------------------------

using kx::wait_until;

/// What a scripted driver was asked, its events to come, and its off switch.
struct DriverScript {
  std::mutex mutex;
  std::deque<ad::GlassesEvent> events;  // guarded by mutex
  std::vector<float> resets;            // guarded by mutex: first value of each new origin
  bool flood = false;                   // endless poses instead of `events`
  std::atomic<bool> stop{false};
};

/// Glasses named "Scripted Glasses": either a flood of poses far faster
/// than the fixed step, or the events the test queues (a short time-out
/// while there are none).
class ScriptedDriver final : public ad::GlassesDriver {
 public:
  explicit ScriptedDriver(std::shared_ptr<DriverScript> script) : script_(std::move(script)) {}
  ad::GlassesResult<ad::GlassesEvent> read_event() override {
    if (script_->stop) return tl::unexpected(ad::GlassesError::other("unplugged"));
    if (script_->flood) {
      yaw_ += 0.001f;
      return ad::glasses_event::EulerPose{yaw_, 0.0f, 0.0f};
    }
    {
      std::lock_guard lock(script_->mutex);
      if (!script_->events.empty()) {
        auto e = script_->events.front();
        script_->events.pop_front();
        return e;
      }
    }
    std::this_thread::sleep_for(1ms);
    return tl::unexpected(ad::GlassesError::packet_timeout());
  }
  ad::GlassesResult<std::string> serial() override { return std::string(); }
  std::string_view name() const override { return "Scripted Glasses"; }
  void reset_pose(const ad::PoseReset& reset) override {
    std::lock_guard lock(script_->mutex);
    if (const auto* origin = std::get_if<ad::pose_reset::ResetOrigin>(&reset))
      script_->resets.push_back(origin->pose[0]);
  }

 private:
  std::shared_ptr<DriverScript> script_;
  float yaw_ = 0.0f;
};

struct BridgeFixture : Fixture {
  std::shared_ptr<DriverScript> script = std::make_shared<DriverScript>();

  explicit BridgeFixture(bool flood, std::function<void(const std::filesystem::path&)> prepare = {})
      : Fixture(std::move(prepare)) {
    script->flood = flood;
    use_bridge(ArBridge::start_with(
        [script = script](const auto&, const auto&) -> ad::GlassesResult<ad::DriverBox> {
          return ad::DriverBox(std::make_unique<ScriptedDriver>(script));
        },
        std::nullopt, std::nullopt, storage().string(), ev::imu_filter_type::Plain{}));
  }
  ~BridgeFixture() {
    // Unplug the glasses and take events until the bridge thread has ended.
    script->stop = true;
    auto& events = bridge().events();
    wait_until([&] {
      auto next = events.try_recv();
      return !next && next.error() == kx::ChannelError::Disconnected;
    });
  }
  ArBridge& bridge() { return app.world().resource<ArBridge>(); }
  void queue(ad::GlassesEvent e) {
    std::lock_guard lock(script->mutex);
    script->events.push_back(std::move(e));
  }
  std::vector<float> resets() {
    std::lock_guard lock(script->mutex);
    return script->resets;
  }
  /// One fixed step that must come back. When it does not, the bridge's
  /// events are taken from here so that it may still end, and when it does
  /// not either, the test program ends.
  bool step_returns() {
    clock->advance(kDefaultFixedStep);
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
};

TEST(GlassesEventSystem, ConnectThenPosesFromTheBridgeTurnAndMoveTheCamera) {
  BridgeFixture f(false);
  // The bridge's connection reaches the loader, which creates the state.
  ASSERT_TRUE(wait_until([&] { return f.step_returns() && f.glass() != nullptr; }));
  EXPECT_EQ(f.glass()->get().name, "scripted_glasses");
  EXPECT_TRUE(std::filesystem::exists(f.storage() / "glasses_state_scripted_glasses.json"));

  // The first pose with a position starts positional tracking in place.
  f.queue(ad::glasses_event::AbsolutePose{glm::vec3(0.0f, 0.0f, 0.0f), from_euler_yxz(0.4f, 0, 0)});
  ASSERT_TRUE(wait_until([&] { return f.step_returns() && f.glass()->get().last_scaled_position.has_value(); }));
  EXPECT_EQ(f.log->count("Starting 6dof tracking"), 1u);
  EXPECT_EQ(std::count(f.popups.begin(), f.popups.end(), std::string(kSixDofPopup)), 1);
  EXPECT_EQ(f.camera_transform().translation, Vec3(0, 0, 5));
  EXPECT_FALSE(same_rotation(f.camera_transform().rotation, quat_identity()));
  EXPECT_TRUE(same_rotation(quat_from_xyzw(f.glass()->get().quat), f.camera_transform().rotation));

  // Up 0.2 m at sensitivity 5: the camera goes 1 down.
  f.queue(ad::glasses_event::AbsolutePose{glm::vec3(0.0f, 0.2f, 0.0f), from_euler_yxz(0.4f, 0, 0)});
  ASSERT_TRUE(wait_until([&] { return f.step_returns() && f.camera_transform().translation != Vec3(0, 0, 5); }));
  EXPECT_NEAR(f.camera_transform().translation.y, -1.0f, 1e-5f);
  EXPECT_EQ(f.log->count("Starting 6dof tracking"), 1u);
}

TEST(GlassesEventSystem, APausedStreamAndAFloodOfCommandsNeverHoldTheBridgeOrTheStep) {
  // The glasses were paused in an earlier run.
  BridgeFixture f(true, [](const std::filesystem::path&) {
    auto saved = kx::storage_manager::create_persistent("glasses_state_scripted_glasses", GlassState::with_key("x"));
    ASSERT_TRUE(saved.update([](GlassState& g) { g.pause_3dof = true; }));
  });
  // The bridge thread fills the event channel and waits on it.
  ASSERT_TRUE(wait_until([&] { return f.bridge().events().len() == kx::ar_bridge::kEventCapacity; }));
  ASSERT_TRUE(wait_until([&] { return f.step_returns() && f.glass() != nullptr; }));
  ASSERT_TRUE(f.glass()->get().pause_3dof);

  // Twelve commands in one step: more than the command channel holds.
  std::vector<float> expected;
  for (int i = 0; i < 12; ++i) {
    expected.push_back(static_cast<float>(i));
    f.app.world().write_message(ev::FusionCommand{fc::ResetPose{std::array<float, 7>{float(i), 0, 0, 0, 0, 0, 1}}});
  }
  testing::internal::CaptureStdout();
  ASSERT_TRUE(f.step_returns());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Sending fusion command: ResetPose(Some([11.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0]))\n"),
            std::string::npos)
      << printed;

  // Each step takes one pose and leaves the rest; the bridge serves the
  // commands between its sends, all of them, in order.
  ASSERT_TRUE(wait_until([&] { return f.step_returns() && f.resets().size() >= expected.size(); }));
  EXPECT_EQ(f.resets(), expected);
  EXPECT_EQ(f.camera_transform().rotation, quat_identity());
  EXPECT_EQ(f.camera_transform().translation, Vec3(0, 0, 5));
  EXPECT_EQ(f.glass()->get().quat, (std::array<float, 4>{0, 0, 0, 1}));

  // Unpaused, the poses turn the camera again.
  f.glass()->get_mut().pause_3dof = false;
  ASSERT_TRUE(f.step_returns());
  EXPECT_NE(f.camera_transform().rotation, quat_identity());
}

}  // namespace
