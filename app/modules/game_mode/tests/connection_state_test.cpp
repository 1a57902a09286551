// The connection view's state with a fake renderer link and IMU store:
// start, link watching, fusion events and the calibration panel, commands
// and hotkeys, the IMU rows with their clamps, load, update and reset.

#include <gtest/gtest.h>

#include "game_mode/connection_state.hpp"
#include "game_mode_fakes.hpp"

namespace kx::game_mode {
namespace {

using namespace testing;
namespace fe = kx::bridge::fusion_event;
namespace fc = kx::bridge::fusion_command;
using kx::bridge::ImuConfig;

class FakeConnectionNavigator final : public ConnectionNavigator {
 public:
  void openImuFilterSelection() override { ++headTracking; }
  void openManageHotkey() override { ++hotkeys; }
  void closeView() override { ++closes; }
  int headTracking = 0, hotkeys = 0, closes = 0;
};

struct View {
  FakeLink link;
  FakeImu imu;
  FakeUi ui;
  FakeConnectionNavigator navigator;
  std::unique_ptr<ConnectionState> state;
  explicit View(ConnectionRequest request = {AppFeatures::opentrack, "network_check", "OpenTrack",
                                             NetworkProtocolConfig{"localhost", 9000}, ArServerType::udp}) {
    app();
    state = std::make_unique<ConnectionState>(link, imu, ui, navigator,
                                              kx::bridge::ArDevice{"id", "XREAL Air 2", "XREAL", 1, 2, {}}, request);
    state->open();
    state->onFirstFrame();
  }
  void event(kx::bridge::FusionEvent e) { emit link.fusionEvent(e); }
};

TEST(ConnectionView, StartsTheHandlerAndStopsItHoweverItCloses) {
  View v;
  ASSERT_EQ(v.link.starts.size(), 1u);
  EXPECT_EQ(v.link.starts[0], (QStringList{"udp", "--host", "127.0.0.1", "--port", "9000"}));
  EXPECT_EQ(v.link.features[0], AppFeatures::opentrack);
  EXPECT_EQ(progressShown(v.ui), 1);
  EXPECT_EQ(progressOpen(v.ui), 0);
  EXPECT_EQ(v.state->statusChip(), "Connecting");
  EXPECT_EQ(v.state->waitingLine(), connection_text::kWaitingForGlasses);

  v.state->stopHandler();
  EXPECT_EQ(v.link.stops, 1);
  EXPECT_EQ(v.navigator.closes, 1);
  v.state->close();  // the view's disposal stops again, harmlessly
  EXPECT_EQ(v.link.stops, 2);

  View back;  // the back button: disposal alone stops the renderer
  back.state.reset();
  EXPECT_EQ(back.link.stops, 1);

  View failing;
  failing.link.startResult = app::fail("spawn failed");
  failing.link.starts.clear();
  failing.state->onFirstFrame();
  EXPECT_EQ(failing.ui.texts("error").back(), "Error connecting to Ar Bridge: spawn failed");
  EXPECT_EQ(progressOpen(failing.ui), 0);
  // Already starting: no second start.
  failing.link.starting = true;
  failing.state->onFirstFrame();
  EXPECT_EQ(failing.link.starts.size(), 1u);
  EXPECT_EQ(failing.state->waitingLine(), connection_text::kConnectingToServer);
}

TEST(ConnectionView, LinkLossAfterTheGlassesConnectedClosesTheView) {
  View v;
  v.link.setConnected(false);  // a drop before any glasses name: stays open
  EXPECT_EQ(v.navigator.closes, 0);
  v.link.setConnected(true);
  EXPECT_EQ(v.state->statusChip(), "Connecting");
  v.event(fe::GlassConnected{"XREAL Air 2"});
  EXPECT_EQ(v.state->statusChip(), "Connected");
  v.event(fe::GlassDisconnected{"XREAL Air 2"});
  EXPECT_EQ(v.state->statusChip(), "Connecting");
  v.event(fe::GlassConnected{"XREAL Air 2"});
  v.link.setConnected(false);
  EXPECT_EQ(v.navigator.closes, 1);
  EXPECT_GE(v.link.stops, 1);
  EXPECT_TRUE(waitFor([&] { return !v.ui.texts("error").empty(); }));
  EXPECT_EQ(v.ui.texts("error").back(), connection_text::kServerDisconnected);
}

TEST(ConnectionView, CalibrationPanelFollowsTheEvents) {
  View v;
  v.link.setConnected(true);
  v.event(fe::GlassConnected{"g"});
  using P = ConnectionState::CalibrationPanel;
  EXPECT_EQ(v.state->calibrationPanel(), P::ready);
  EXPECT_EQ(v.state->calibrationBadge(), QString("Not Calibrated"));
  v.event(fe::CalibrationStarted{true});
  EXPECT_EQ(v.state->calibrationPanel(), P::ready);  // no progress yet
  v.event(fe::CalibrationProgress{0.999f});
  EXPECT_EQ(v.state->calibrationPanel(), P::progress);
  EXPECT_EQ(v.state->progressText(), "99%");
  v.event(fe::CalibrationStarted{false});
  v.event(fe::Calibrated{true});
  EXPECT_EQ(v.state->calibrationPanel(), P::complete);
  EXPECT_EQ(v.state->calibrationBadge(), QString("Calibrated"));
  // A second calibration shows the old progress at once.
  v.event(fe::CalibrationStarted{true});
  EXPECT_EQ(v.state->calibrationPanel(), P::progress);
  EXPECT_EQ(v.state->progressText(), "99%");

  v.event(fe::Error{"IMU lost"});
  EXPECT_EQ(v.ui.texts("error").back(), "Error: IMU lost \nTry restarting the app");
}

TEST(ConnectionView, CommandsAndTheRecenterHotkey) {
  View v;
  v.state->startCalibration();
  v.state->stopCalibration();
  v.state->resetCalibration();
  v.state->recenter();
  emit v.link.hotKeyAction(kx::bridge::HotKeyAction::recenter);  // not connected yet: sent all the same
  emit v.link.hotKeyAction(kx::bridge::HotKeyAction::togglePause3Dof);
  const std::vector<kx::bridge::FusionCommand> expected{fc::StartCalibration{}, fc::StopCalibration{},
                                                        fc::ResetCalibration{}, fc::Recenter{}, fc::Recenter{}};
  ASSERT_EQ(v.link.sent.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(v.link.sent[i], kx::bridge::ServerMessage(kx::bridge::server_message::GlassesCommand{expected[i]}));
  v.state->openHeadTracking();
  v.state->openHotkeys();
  EXPECT_EQ(v.navigator.headTracking, 1);
  EXPECT_EQ(v.navigator.hotkeys, 1);
}

TEST(ConnectionView, ImuRowsLoadClampedAndUpdateWritesThemBack) {
  View v;  // loaded once at the first frame, from defaults
  EXPECT_EQ(v.imu.reads, 1);
  v.imu.stored.yaw = {true, 7.5f, false, -200.0f, std::string("Yaw")};
  v.imu.stored.pitch = {false, 0.5f, true, 30.0f, std::string("roll")};
  v.imu.stored.roll = {true, 1.0f, false, 0.0f, std::nullopt};
  v.state->loadImuConfig();
  EXPECT_EQ(v.state->shownSensitivity(ImuAxis::yaw), 5.0);
  EXPECT_EQ(v.state->shownAdjustment(ImuAxis::yaw), -180.0);
  EXPECT_EQ(v.state->shownSource(ImuAxis::yaw), "yaw");
  EXPECT_EQ(v.state->shownSource(ImuAxis::pitch), "roll");
  EXPECT_FALSE(v.state->shownEnabled(ImuAxis::pitch));
  EXPECT_TRUE(v.state->shownInvert(ImuAxis::pitch));
  EXPECT_EQ(axisTitle(ImuAxis::pitch), "Pitch");

  // Only opening rows: the loaded values go back clamped, and the renderer reloads.
  v.state->setExpanded(ImuAxis::yaw, true);
  v.link.sent.clear();
  v.state->updateImuConfig();
  EXPECT_EQ(v.imu.stored.yaw, (kx::bridge::ImuConfigItem{true, 5.0f, false, -180.0f, std::string("yaw")}));
  EXPECT_EQ(v.imu.stored.pitch, (kx::bridge::ImuConfigItem{false, 0.5f, true, 30.0f, std::string("roll")}));
  EXPECT_EQ(v.imu.stored.roll.source, std::optional<std::string>("roll"));
  ASSERT_EQ(v.link.sent.size(), 1u);
  EXPECT_EQ(v.link.sent[0], kx::bridge::ServerMessage(kx::bridge::server_message::ReloadImuConfig{}));
  EXPECT_EQ(v.ui.texts("success").back(), "IMU config updated");

  // Controls change only the edits; clamps apply to what is shown.
  v.state->setSensitivity(ImuAxis::roll, std::nan(""));
  EXPECT_EQ(v.state->shownSensitivity(ImuAxis::roll), 1.0);
  v.state->setAdjustment(ImuAxis::roll, 1e9);
  EXPECT_EQ(v.state->shownAdjustment(ImuAxis::roll), 180.0);
  v.state->setSource(ImuAxis::roll, "pitch");
  EXPECT_EQ(v.imu.stored.roll.source, std::optional<std::string>("roll"));  // nothing stored yet

  // A failed update keeps the edits and the loaded configuration.
  v.imu.saveError = "disk full";
  v.state->updateImuConfig();
  EXPECT_EQ(v.ui.texts("error").back(), "Failed to update IMU config: disk full");
  EXPECT_EQ(v.state->edit(ImuAxis::roll).source, QString("pitch"));
  EXPECT_FALSE(v.state->updating());

  v.imu.saveError.reset();
  v.state->resetImuConfig();
  EXPECT_EQ(v.ui.texts("success").back(), "IMU config reset to default");
  EXPECT_EQ(v.state->shownSource(ImuAxis::roll), "roll");
  EXPECT_EQ(v.state->shownSensitivity(ImuAxis::yaw), 1.0);
}

TEST(ConnectionView, ImuLoadFailureOffersTheLoadAgain) {
  View failing;
  failing.imu.readError = "library gone";
  failing.state->loadImuConfig();
  EXPECT_EQ(failing.ui.texts("error").back(), "Failed to load IMU config: library gone");
  // The first load (from the first frame) succeeded, so the configuration stays loaded.
  EXPECT_TRUE(failing.state->loadedConfig());
  failing.state->close();
  failing.state->loadImuConfig();  // after closing: no message
  EXPECT_EQ(failing.ui.texts("error").size(), 1);

  FakeLink link;
  FakeImu imu;
  imu.readError = "library gone";
  FakeUi ui;
  FakeConnectionNavigator nav;
  ConnectionState fresh(link, imu, ui, nav, {}, {});
  fresh.open();
  fresh.onFirstFrame();
  EXPECT_FALSE(fresh.loadedConfig());  // "Load IMU Config" is offered
  EXPECT_FALSE(fresh.loading());
  fresh.updateImuConfig();  // nothing loaded: no update
  EXPECT_EQ(imu.saves, 0);
}

}  // namespace
}  // namespace kx::game_mode
