// The glasses settings panel: what it shows without a renderer, the
// renderer's reports, and the update each control sends.

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include "renderer_link.hpp"
#include "workspace_controls/glasses_settings.hpp"

namespace kx::app {
namespace {

using namespace test;
using Axis = GlassesSettings::Axis;

const QString kDegree = QString::fromUtf8("\u00b0");

/// The fields an UpdateGlassesSettings line sets, as "name=value" (null
/// or absent fields left out); "" for another message.
QString updateFields(const QString& line) {
  auto object = QJsonDocument::fromJson(line.toUtf8()).object();
  if (!object.contains("UpdateGlassesSettings")) return {};
  QStringList out;
  const auto fields = object["UpdateGlassesSettings"].toObject();
  for (auto it = fields.begin(); it != fields.end(); ++it)
    if (!it.value().isNull()) out.push_back(it.key() + "=" + it.value().toVariant().toString());
  out.sort();
  return out.join(",");
}

QStringList rowTexts(GlassesSettings* view) {
  QStringList out;
  for (auto a : {Axis::yaw, Axis::pitch, Axis::roll, Axis::all}) out.push_back(view->axisValueText(a));
  return out;
}

TEST(GlassesSettingsPanel, WithoutARendererShowsValuesDisabledAndReportsCorrectThem) {
  ScreenHarness s;
  ASSERT_TRUE(s.start());
  auto* view = s.show(new GlassesSettings(*s.context));
  EXPECT_EQ(view->fovText(), "25" + kDegree);
  EXPECT_FALSE(view->pauseSwitch()->isChecked());
  EXPECT_EQ(rowTexts(view), (QStringList{"1.0", "1.0", "1.0", "1.0"}));
  EXPECT_TRUE(view->showsHint());
  for (QWidget* w : {static_cast<QWidget*>(view->pauseSwitch()), static_cast<QWidget*>(view->fovSlider()),
                     static_cast<QWidget*>(view->axisSlider(Axis::all))})
    EXPECT_FALSE(w->isEnabled());

  // A report overwrites what is shown; the field of view is rounded.
  s.h.services->ziVivaz.glassesSettings.set(GlassesSettingsState{24.6f, true, 2.0f, 0.5f, 1.5f, 3.0f});
  EXPECT_EQ(view->fovText(), "25" + kDegree);
  EXPECT_EQ(view->fovSlider()->value(), 25);
  EXPECT_TRUE(view->pauseSwitch()->isChecked());
  EXPECT_EQ(rowTexts(view), (QStringList{"0.5", "1.5", "3.0", "2.0"}));
  // A value outside the slider's range is shown, the slider stays in range.
  s.h.services->ziVivaz.glassesSettings.set(GlassesSettingsState{150.f, false, 1, 1, 1, 1});
  EXPECT_EQ(view->fovText(), "150" + kDegree);
  EXPECT_EQ(view->fovSlider()->value(), 120);

  // Reset always resets what is shown; without a renderer it says so.
  QTest::mouseClick(view->resetButton(), Qt::LeftButton);
  EXPECT_EQ(view->fovText(), "25" + kDegree);
  EXPECT_FALSE(view->pauseSwitch()->isChecked());
  EXPECT_EQ(s.h.ui.texts("error"), QStringList{"ZiVivaz is not connected"});

  // A new screen starts from the last report.
  s.h.services->ziVivaz.glassesSettings.set(GlassesSettingsState{60.f, false, 0.2f, 0.2f, 0.2f, 0.2f});
  auto* again = s.show(new GlassesSettings(*s.context));
  EXPECT_EQ(again->fovText(), "60" + kDegree);
  EXPECT_EQ(rowTexts(again), (QStringList{"0.2", "0.2", "0.2", "0.2"}));
}

TEST(GlassesSettingsPanel, EachControlSendsOneUpdateToTheRenderer) {
  ScreenHarness s;
  ASSERT_TRUE(s.start());
  RendererLink renderer(s);
  ASSERT_TRUE(renderer.connect());
  int from = static_cast<int>(renderer.lines().size());
  auto* view = s.show(new GlassesSettings(*s.context));
  EXPECT_EQ(renderer.waitForNew(from, 1), QStringList{R"("SyncGlassesSettings")"});
  EXPECT_FALSE(view->showsHint());
  ASSERT_TRUE(view->axisSlider(Axis::all)->isEnabled());

  from = static_cast<int>(renderer.lines().size());
  view->axisSlider(Axis::all)->setValue(25);  // 2.5
  EXPECT_EQ(rowTexts(view), (QStringList{"2.5", "2.5", "2.5", "2.5"}));
  view->axisSlider(Axis::pitch)->setFocus();
  QTest::keyClick(view->axisSlider(Axis::pitch), Qt::Key_Right);  // one step: 2.6
  view->pauseSwitch()->click();
  view->fovSlider()->setFocus();
  QTest::keyClick(view->fovSlider(), Qt::Key_End);
  QTest::keyClick(view->fovSlider(), Qt::Key_End);  // already at the top: nothing
  QTest::keyClick(view->fovSlider(), Qt::Key_Home);
  QTest::mouseClick(view->resetButton(), Qt::LeftButton);
  QStringList fields;
  for (const auto& line : renderer.waitForNew(from, 6)) fields.push_back(updateFields(line));
  EXPECT_EQ(fields, (QStringList{"glasses_sensitivity=2.5", "pitch_sensitivity=2.6", "pause_3dof=true",
                                 "camera_fov=120", "camera_fov=5",
                                 "camera_fov=25,glasses_sensitivity=1,pause_3dof=false"}));
  EXPECT_EQ(view->fovText(), "25" + kDegree);
  EXPECT_TRUE(s.h.ui.texts("error").isEmpty());
  s.window.reset();  // the screens go before the services
  s.h.shutDown();
}

}  // namespace
}  // namespace kx::app
