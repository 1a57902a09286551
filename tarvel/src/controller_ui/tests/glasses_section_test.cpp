// The glasses and calibration sections: what each control saves, what it
// reports to the control application, and the calibration views.
#include "controller_ui/glasses_section.hpp"

#include <gtest/gtest.h>

#include "common_qor/storage_manager.hpp"
#include "controller_ui/tests/panel_fixture.hpp"
#include "engine/observer.hpp"
#include "plugins/ui_triggers.hpp"

namespace tarvel::controller_ui {
namespace {

using namespace panel_testing;
using kx::tarvel::data::GlassState;
namespace cm = kx::ipc::client_message;
namespace fc = kx::ar_driver_utils::events::fusion_command;

constexpr std::string_view kGlasses = "\U0001F453 Glasses/";
constexpr std::string_view kCalibration = "\U0001F504 Calibration/";

std::string at(std::string_view section, std::string_view widget) { return std::string(section) + std::string(widget); }

class GlassesSectionTest : public ::testing::Test {
 protected:
  GlassesSectionTest() {
    GlassState g = GlassState::with_key("xreal_air");
    g.yaw_sensitivity = 0.5f;
    p.w().insert_resource(kx::storage_manager::create_persistent("glasses_state_xreal_air", g));
    p.h.app.add_observer([this](kx::engine::On<plugins::UpdateCameraFovTrigger> t) { fovs.push_back(t->fov); });
    p.expand();
    p.click("\U0001F453 Glasses");
    p.click("\U0001F504 Calibration");
  }
  GlassState& glasses() { return p.w().resource<GlassStateValue>().get_mut(); }
  int reports() {
    int n = 0;
    for (const auto& m : client.take()) n += std::holds_alternative<cm::GlassesSettingsChanged>(m) ? 1 : 0;
    return n;
  }

  StoreDir store;
  Panel p;
  MessageLog<kx::ipc::ClientMessage> client{p.w()};
  MessageLog<FusionCommand> fusion{p.w()};
  SaveLog saves;
  std::vector<float> fovs;
};

TEST_F(GlassesSectionTest, TheAllSliderOverwritesTheThreeAxesSavesAndReportsOnce) {
  EXPECT_TRUE(p.shows(at(kGlasses, "Glasses: xreal_air")));
  p.set_slider(at(kGlasses, "All"), 1.0f);
  EXPECT_FLOAT_EQ(glasses().glasses_sensitivity, 5.0f);
  EXPECT_FLOAT_EQ(glasses().yaw_sensitivity, 5.0f);
  EXPECT_FLOAT_EQ(glasses().pitch_sensitivity, 5.0f);
  EXPECT_FLOAT_EQ(glasses().roll_sensitivity, 5.0f);
  EXPECT_EQ(saves.saves_of("glasses_state_xreal_air"), 1);
  const auto sent = client.take();
  ASSERT_EQ(sent.size(), 1u);
  const auto& state = std::get<cm::GlassesSettingsChanged>(sent[0]).state;
  EXPECT_FLOAT_EQ(state.glasses_sensitivity, 5.0f);
  EXPECT_FLOAT_EQ(state.yaw_sensitivity, 5.0f);
  EXPECT_FLOAT_EQ(state.camera_fov, 25.0f);
  EXPECT_NE(store.read("glasses_state_xreal_air").find("\"roll_sensitivity\": 5.0"), std::string::npos);
}

TEST_F(GlassesSectionTest, AnAxisSliderLeavesAllAndReportsPause3dofReports) {
  p.set_slider(at(kGlasses, "##pitch_sensitivity"), 1.0f);
  EXPECT_FLOAT_EQ(glasses().pitch_sensitivity, 5.0f);
  EXPECT_FLOAT_EQ(glasses().glasses_sensitivity, 1.0f);
  EXPECT_FLOAT_EQ(glasses().yaw_sensitivity, 0.5f);
  EXPECT_EQ(saves.saves_of("glasses_state_xreal_air"), 1);
  EXPECT_EQ(reports(), 1);

  p.click(at(kGlasses, "Pause 3dof"));
  EXPECT_TRUE(glasses().pause_3dof);
  EXPECT_EQ(saves.saves_of("glasses_state_xreal_air"), 1);
  EXPECT_EQ(reports(), 1);
}

TEST_F(GlassesSectionTest, Pause6dofInvertAnd6dofSliderSaveWithoutAMessage) {
  p.click(at(kGlasses, "Pause 6dof"));
  p.click(at(kGlasses, "Invert | Roll"));
  p.set_slider(at(kGlasses, "##six_dof_sensitivity"), 1.0f);
  EXPECT_TRUE(glasses().pause_6dof);
  EXPECT_TRUE(glasses().invert_roll);
  EXPECT_FLOAT_EQ(glasses().six_dof_sensitivity, 20.0f) << "the 6DOF range reaches 20";
  EXPECT_EQ(saves.saves_of("glasses_state_xreal_air"), 3);
  EXPECT_EQ(reports(), 0);
}

TEST_F(GlassesSectionTest, TheFovRowFiresTheTriggerAndItsResetAlwaysSends25) {
  p.click(at(kGlasses, "\U0001F504"));
  p.click(at(kGlasses, "\U0001F504"));
  EXPECT_EQ(fovs, (std::vector<float>{25.0f, 25.0f})) << "also when it already is 25";
  EXPECT_TRUE(p.shows(at(kGlasses, "25.0\u00B0")));
  p.set_slider(at(kGlasses, "##camera_fov"), 1.0f);
  EXPECT_EQ(fovs.back(), 120.0f);
  EXPECT_EQ(saves.saves_of("app_settings"), 0) << "the trigger's observer stores the value";
}

TEST_F(GlassesSectionTest, PositionTrackingStatusFollowsTheLastPosition) {
  EXPECT_TRUE(p.shows(at(kGlasses, "Position tracking: waiting for 6DOF data from glasses")));
  EXPECT_TRUE(p.shows(at(kGlasses, "If glasses supports 6dof, try moving glasses around in proper lightning")));
  glasses().last_scaled_position = std::array<float, 3>{0, 0, 0};
  p.h.step();
  EXPECT_TRUE(p.shows(at(kGlasses, "Position tracking: active")));
  EXPECT_FALSE(p.shows(at(kGlasses, "Position tracking: waiting for 6DOF data from glasses")));
}

TEST_F(GlassesSectionTest, CalibrationViewsEachWriteOneCommandPerClick) {
  EXPECT_TRUE(p.shows(at(kCalibration, "Press space as shortcut to calibrate")));
  p.click(at(kCalibration, "Calibrate"));
  auto sent = fusion.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<fc::StartCalibration>(sent[0]));

  glasses().is_calibrating = true;
  p.h.step();
  EXPECT_FALSE(p.shows(at(kCalibration, "Calibrate")));
  EXPECT_FALSE(p.shows(at(kCalibration, "Reset Calibration")));
  EXPECT_TRUE(p.shows(at(kCalibration, "\U0001F504 Calibrating... Keep glasses still!")));
  EXPECT_EQ(p.item(at(kCalibration, "Progress")).text, "0%") << "no progress yet: an empty bar";
  glasses().calibration_progress = 0.4f;
  p.h.step();
  EXPECT_EQ(p.item(at(kCalibration, "Progress")).text, "40%");
  p.click(at(kCalibration, "Stop Calibration"));
  sent = fusion.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<fc::StopCalibration>(sent[0]));

  glasses().is_calibrating = false;
  glasses().is_calibrated = true;
  p.h.step();
  p.click(at(kCalibration, "Reset Calibration"));
  sent = fusion.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<fc::ResetCalibration>(sent[0]));
  EXPECT_TRUE(p.shows(at(kCalibration, "Calibration Instructions")));
  EXPECT_FALSE(p.shows(at(kCalibration, "Calibration Instructions/2. Keep them completely still during calibration")));
}

}  // namespace
}  // namespace tarvel::controller_ui
