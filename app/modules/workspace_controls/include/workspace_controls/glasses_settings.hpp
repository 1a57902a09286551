#pragma once
// GlassesSettings: the renderer's live head-tracking settings (pause 3DOF,
// field of view, rotation sensitivities). The renderer owns and stores
// them; the screen mirrors what it last reported and sends every change at
// once as UpdateGlassesSettings. Controls work only while the renderer is
// connected.
//
// Thread: the GUI thread only.

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include <optional>

#include "app_ui/settings_list.hpp"
#include "bridge/records.hpp"
#include "app_views/screen_context.hpp"

namespace kx::app {

class GlassesSettings : public ScaffoldPage {
  Q_OBJECT
 public:
  enum class Axis { yaw, pitch, roll, all };

  explicit GlassesSettings(ScreenContext& context, QWidget* parent = nullptr);

  double fov() const { return fov_; }
  bool pause3Dof() const { return pause3Dof_; }
  double sensitivity(Axis axis) const;

  QCheckBox* pauseSwitch() const { return pause_; }
  QSlider* fovSlider() const { return fovSlider_; }
  QSlider* axisSlider(Axis axis) const { return axisSliders_[static_cast<int>(axis)]; }
  /// The value at the right of an axis row ("1.0").
  QString axisValueText(Axis axis) const { return axisValues_[static_cast<int>(axis)]->text(); }
  QString fovText() const { return fovValue_->text(); }
  QToolButton* resetButton() const { return reset_; }
  bool showsHint() const { return !hint_->isHidden(); }

  void reset();

 private:
  void sendUpdate(const bridge::GlassesSettingsUpdate& update);
  void copyFrom(const GlassesSettingsState& state);
  void refresh();

  ScreenContext& context_;
  ZiVivazService& ziVivaz_;
  double fov_ = 25;
  bool pause3Dof_ = false;
  double axes_[4] = {1, 1, 1, 1};  // yaw, pitch, roll, all
  QLabel* hint_;
  QCheckBox* pause_;
  QLabel* fovValue_;
  QSlider* fovSlider_;
  QSlider* axisSliders_[4];
  QLabel* axisValues_[4];
  QToolButton* reset_;
};

}  // namespace kx::app
