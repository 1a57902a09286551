#include <gtest/gtest.h>

#include <cmath>

#include "ar_drivers/orientation.hpp"
#include "test_support.hpp"

using namespace kx::ar_bridge;
using namespace kx::ar_bridge::testing;
namespace fe = kx::ar_driver_utils::events::fusion_event;
namespace ge = kx::ar_drivers::glasses_event;
namespace ift = kx::ar_driver_utils::events::imu_filter_type;
using kx::ar_drivers::quat_from_euler_yxz;
using kx::ar_drivers::quat_to_euler_yxz;

namespace {

struct Fixture {
  TempDir dir;
  ManualClock clock;
  std::pair<kx::Sender<FusionEvent>, kx::Receiver<FusionEvent>> channel = kx::bounded<FusionEvent>(10'000);

  FusionState make(std::optional<float> pitch = std::nullopt, const std::string& id = "Test Glasses",
                   std::optional<std::string> legacy = std::nullopt) {
    return FusionState::create(id, legacy, pitch, channel.first, dir.str(), ift::Plain{}, clock.fn());
  }
  std::vector<FusionEvent> drain() {
    std::vector<FusionEvent> out;
    while (auto e = channel.second.try_recv()) out.push_back(std::move(*e));
    return out;
  }
  std::vector<fe::UpdateImu> updates() {
    std::vector<fe::UpdateImu> out;
    for (auto& e : drain())
      if (auto* u = std::get_if<fe::UpdateImu>(&e)) out.push_back(*u);
    return out;
  }
};

glm::quat as_quat(const fe::UpdateImu& u) {
  return glm::quat(u.orientation[3], u.orientation[0], u.orientation[1], u.orientation[2]);
}

}  // namespace

TEST(FusionState, TimeStepsDecideWhatIsFiltered) {
  Fixture f;
  auto state = f.make();
  const glm::vec3 spin(0.0f, 0.0f, 1.0f);  // 1 rad/s about the renderer's Y
  state.process_event(imu(1'000'000, spin));
  EXPECT_TRUE(f.updates().empty()) << "the first sample publishes nothing";

  state.process_event(imu(1'010'000, spin));
  auto u = f.updates();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_NEAR(quat_to_euler_yxz(as_quat(u[0])).yaw, 0.01f, 1e-6f);
  EXPECT_FALSE(u[0].position);

  state.process_event(imu(1'010'000, spin));  // same time stamp: dt = 0.01
  state.process_event(imu(1'000'000, spin));  // earlier: dt = 0.01
  EXPECT_EQ(f.updates().size(), 2u);

  state.process_event(imu(1'200'000, spin));  // a 0.2 s gap is not filtered...
  EXPECT_TRUE(f.updates().empty());
  state.process_event(imu(1'210'000, spin));  // ...but the time stamp moved on
  EXPECT_EQ(f.updates().size(), 1u);
}

TEST(FusionState, GyroBiasIsRemovedAndPositionPassedOn) {
  Fixture f;
  f.dir.write("calibration_data_test_glasses.json",
              R"({"gyro_bias":[0,0,1],"accel_bias":[0,0,0],"mag_bias":[0,0,0],"quat_bias":[0,0,0,1]})");
  auto state = f.make();
  auto s = imu(0, glm::vec3(0.0f, 0.0f, 1.0f));
  state.process_event(s);
  s.timestamp = 10'000;
  s.position = glm::vec3(1.0f, 2.0f, 3.0f);
  state.process_event(s);
  auto u = f.updates();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0].orientation[3], 1.0f) << "the bias cancels the rate";
  EXPECT_EQ(u[0].position, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
}

TEST(FusionState, PitchAdjustmentSurvivesRecenter) {
  Fixture f;
  auto state = f.make(15.0f);
  state.process_event(ge::AbsolutePose{std::nullopt, glm::quat(1, 0, 0, 0)});
  state.recenter();
  state.process_event(ge::AbsolutePose{std::nullopt, glm::quat(1, 0, 0, 0)});
  auto u = f.updates();
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[1].orientation, (std::array<float, 4>{0, 0, 0, 1})) << "the recenter itself sends the identity";
  const auto e = quat_to_euler_yxz(as_quat(u[2]));
  EXPECT_NEAR(e.pitch, 15.0f * 3.14159265f / 180.0f, 1e-5f);
  EXPECT_NEAR(e.yaw, 0.0f, 1e-6f);
}

TEST(FusionState, RecenterMakesLaterPosesRelativeAndSmoothingGlides) {
  Fixture f;
  auto state = f.make();
  const glm::quat turned = quat_from_euler_yxz(0.5f, 0.0f, 0.0f);
  state.process_event(ge::AbsolutePose{glm::vec3(1, 2, 3), turned});
  state.recenter();
  auto u = f.updates();
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[1].position, (std::array<float, 3>{1, 2, 3})) << "the recenter carries the last position";

  // The same pose again is now straight ahead; the output moves 18 % of the
  // way from the last published orientation.
  state.process_event(ge::AbsolutePose{std::nullopt, turned});
  u = f.updates();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_NEAR(quat_to_euler_yxz(as_quat(u[0])).yaw, 0.5f * 0.82f, 1e-5f);
  for (int i = 0; i < 100; ++i) state.process_event(ge::AbsolutePose{std::nullopt, turned});
  u = f.updates();
  EXPECT_NEAR(quat_to_euler_yxz(as_quat(u.back())).yaw, 0.0f, 1e-5f);

  // Euler poses publish without a position.
  state.process_event(ge::EulerPose{0.5f, 0.0f, 0.0f});
  u = f.updates();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_FALSE(u[0].position);
  // Device input is not fusion input.
  state.process_event(ge::KeyPress{1});
  state.process_event(ge::ProximityNear{});
  EXPECT_TRUE(f.drain().empty());
}

TEST(FusionState, CalibrationRunCompletesAfterFiveSeconds) {
  Fixture f;
  auto state = f.make();
  state.start_calibration();
  EXPECT_EQ(std::get<fe::CalibrationStarted>(f.drain().at(0)).started, true);

  auto s = imu(0, glm::vec3(0.01f, -0.02f, 0.03f), glm::vec3(0.0f, 9.0f, 1.0f));
  s.magnetometer = glm::vec3(0.3f, 0.0f, 0.4f);
  for (int i = 0; i < 60; ++i) {
    s.timestamp += 10'000;
    f.clock.advance(50);
    state.process_event(s);
  }
  std::vector<float> progress;
  for (auto& e : f.drain())
    if (auto* p = std::get_if<fe::CalibrationProgress>(&e)) progress.push_back(p->progress);
  ASSERT_EQ(progress.size(), 60u) << "one progress event per sample";
  EXPECT_NEAR(progress[0], 0.01f, 1e-6f);
  EXPECT_NEAR(progress[59], 0.6f, 1e-6f);

  f.clock.advance(2000);  // 5.0 s after the start
  s.timestamp += 10'000;
  state.process_event(s);
  auto events = f.drain();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(std::get<fe::CalibrationProgress>(events[events.size() - 3]).progress, 1.0f);
  EXPECT_EQ(std::get<fe::CalibrationStarted>(events[events.size() - 2]).started, false);
  EXPECT_EQ(std::get<fe::Calibrated>(events.back()).calibrated, true);
  EXPECT_FALSE(state.calibrating());

  const auto& c = state.calibration();
  EXPECT_NEAR(c.gyro_bias.x, 0.01f, 1e-7f);
  EXPECT_NEAR(c.gyro_bias.y, -0.02f, 1e-7f);
  EXPECT_NEAR(c.accel_bias.y, 9.0f, 1e-5f);
  EXPECT_NEAR(c.mag_bias.z, 0.4f, 1e-6f);
  EXPECT_EQ(c.quat_bias, QuatXyzw{}) << "no absolute poses: kept";
  // Stored in the file too.
  auto reread = fusion_data::create_persistent(f.dir.str(), "calibration_data_test_glasses");
  EXPECT_EQ(reread.get(), c);
}

TEST(FusionState, ShortOrStoppedRunsStoreNothingAndResetKeepsTheQuaternion) {
  Fixture f;
  auto state = f.make();

  // Too few samples: the biases keep their values.
  state.start_calibration();
  f.clock.advance(100);
  state.process_event(imu(0, glm::vec3(1.0f)));
  f.clock.advance(5000);
  state.process_event(imu(10'000, glm::vec3(1.0f)));
  EXPECT_EQ(state.calibration().gyro_bias, Vec3f{});
  f.drain();

  // Stopped at 4.9 s: nothing stored, no Calibrated.
  state.start_calibration();
  for (int i = 0; i < 60; ++i) state.process_event(ge::AbsolutePose{std::nullopt, glm::quat(0.9f, 0.1f, 0, 0)});
  f.clock.advance(4900);
  state.stop_calibration();
  auto events = f.drain();
  EXPECT_EQ(std::get<fe::CalibrationStarted>(events.back()).started, false);
  for (auto& e : events) EXPECT_FALSE(std::holds_alternative<fe::Calibrated>(e));
  EXPECT_EQ(state.calibration(), CalibrationData{});

  // A run with absolute poses stores the mean quaternion (the buffer kept
  // the 60 poses of the stopped run).
  state.start_calibration();
  f.clock.advance(5000);
  state.process_event(ge::AbsolutePose{std::nullopt, glm::quat(0.9f, 0.1f, 0, 0)});
  EXPECT_NEAR(state.calibration().quat_bias.x, 0.1f, 1e-6f);
  EXPECT_NEAR(state.calibration().quat_bias.w, 0.9f, 1e-6f);

  state.reset_calibration();
  EXPECT_EQ(std::get<fe::Calibrated>(f.drain().back()).calibrated, false);
  EXPECT_NEAR(state.calibration().quat_bias.w, 0.9f, 1e-6f) << "reset keeps the quaternion";
  EXPECT_TRUE(state.calibration().is_calibrated());
}

TEST(FusionState, CalibrationMigratesFromTheNameAlone) {
  Fixture f;
  f.dir.write("calibration_data_ar_glasses.json",
              R"({"gyro_bias":[0.5,0,0],"accel_bias":[0,0,0],"mag_bias":[0,0,0],"quat_bias":[0,0,0,1]})");
  auto state = f.make(std::nullopt, "AR Glasses_12AB", "AR Glasses");
  EXPECT_EQ(state.calibration().gyro_bias.x, 0.5f);
  EXPECT_NE(f.dir.read("calibration_data_ar_glasses_12ab.json").find("0.5"), std::string::npos);
  EXPECT_TRUE(f.dir.exists("calibration_data_ar_glasses.json")) << "the old file stays";

  // Already calibrated under the new name: nothing is copied.
  f.dir.write("calibration_data_ar_glasses.json",
              R"({"gyro_bias":[0.7,0,0],"accel_bias":[0,0,0],"mag_bias":[0,0,0],"quat_bias":[0,0,0,1]})");
  auto again = f.make(std::nullopt, "AR Glasses_12AB", "AR Glasses");
  EXPECT_EQ(again.calibration().gyro_bias.x, 0.5f);
}

TEST(FusionState, SamplesThatAreNotFiniteAreDropped) {
  Fixture f;
  auto state = FusionState::create("Test Glasses", std::nullopt, std::nullopt, f.channel.first, f.dir.str(),
                                   ift::Madgwick{0.1}, f.clock.fn());
  state.process_event(imu(0));
  state.process_event(imu(10'000, glm::vec3(NAN, 0.0f, 0.0f)));
  state.process_event(ge::AbsolutePose{glm::vec3(INFINITY, 0, 0), glm::quat(1, 0, 0, 0)});
  EXPECT_TRUE(f.updates().empty());
  // The filter was not poisoned: a turn still shows.
  state.process_event(imu(20'000, glm::vec3(0.0f, 0.0f, 1.0f)));
  auto u = f.updates();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_GT(quat_to_euler_yxz(as_quat(u[0])).yaw, 0.001f);
}
