#pragma once
// ZiVivazGpuSettingsView: how the renderer draws: the graphics API
// (automatic, DX12 or Vulkan), the shader compiler used with DX12, and
// whether the lower-power GPU is preferred. The screen only stores the
// choices; the next renderer start uses them. (On Linux the renderer's
// "Dx12" choice is its default back end, OpenGL.)
//
// Thread: the GUI thread only.

#include <QCheckBox>
#include <QRadioButton>

#include <map>

#include "app_ui/settings_list.hpp"
#include "app_views/screen_context.hpp"

namespace kx::app {

class ZiVivazGpuSettingsView : public ScaffoldPage {
  Q_OBJECT
 public:
  explicit ZiVivazGpuSettingsView(ScreenContext& context, QWidget* parent = nullptr);

  void setGpuBackend(GpuBackendPreference preference);
  void setDx12Compiler(Dx12CompilerPreference preference);
  void setUseLowPowerGpu(bool on);
  /// Shows the stored choices.
  void rebuild();

  QRadioButton* backendRadio(GpuBackendPreference preference) const { return backends_.at(preference); }
  QRadioButton* compilerRadio(Dx12CompilerPreference preference) const { return compilers_.at(preference); }
  QCheckBox* lowPowerSwitch() const { return lowPower_; }
  /// The opacity the compiler choice is drawn with.
  double compilerGroupOpacity() const;

 private:
  ScreenContext& context_;
  std::map<GpuBackendPreference, QRadioButton*> backends_;
  std::map<Dx12CompilerPreference, QRadioButton*> compilers_;
  QWidget* compilerGroup_;
  QCheckBox* lowPower_;
};

}  // namespace kx::app
