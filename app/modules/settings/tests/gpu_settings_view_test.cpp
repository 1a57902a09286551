// The GPU settings: what fresh and unreadable stored values show, and what
// the choices store for the next renderer start.

#include <gtest/gtest.h>

#include "screen_testing.hpp"
#include "settings/gpu_settings_view.hpp"

namespace kx::app {
namespace {

using namespace test;
using Gpu = GpuBackendPreference;
using Compiler = Dx12CompilerPreference;

class GpuSettings : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.start()); }
  SettingsStore& store() { return s.h.services->storage.store(); }
  ZiVivazGpuSettingsView* open() { return s.show(new ZiVivazGpuSettingsView(*s.context)); }
  std::optional<QStringList> command() {
    auto r = s.h.await(s.h.services->ziVivaz._getZiVivazCommand(std::nullopt, std::nullopt));
    if (!r || !*r) return std::nullopt;
    return **r;
  }
  static QString after(const QStringList& args, const QString& option) { return args.value(args.indexOf(option) + 1); }

  ScreenHarness s;
};

TEST_F(GpuSettings, FreshAndUnknownStoredValuesShowTheDefaults) {
  for (bool unknown : {false, true}) {
    SCOPED_TRACE(unknown ? "unknown stored values" : "fresh settings");
    if (unknown) {
      store().set("gpuBackendPreference", QString("metal"));
      store().set("dx12CompilerPreference", QString("spirv"));
    }
    auto* view = open();
    EXPECT_TRUE(view->backendRadio(Gpu::Auto)->isChecked());
    EXPECT_FALSE(view->backendRadio(Gpu::Dx12)->isChecked());
    EXPECT_FALSE(view->backendRadio(Gpu::Vulkan)->isChecked());
    EXPECT_TRUE(view->compilerRadio(Compiler::fxc)->isChecked());
    EXPECT_FALSE(view->lowPowerSwitch()->isChecked());
    EXPECT_DOUBLE_EQ(view->compilerGroupOpacity(), 1.0);
  }
  // Showing them overwrote nothing.
  EXPECT_EQ(store().getString("gpuBackendPreference"), QString("metal"));
  EXPECT_EQ(store().getString("dx12CompilerPreference"), QString("spirv"));
}

TEST_F(GpuSettings, ChoicesAreStoredForTheNextStart) {
  auto* view = open();
  view->backendRadio(Gpu::Vulkan)->click();
  EXPECT_EQ(store().getString("gpuBackendPreference"), QString("vulkan"));
  EXPECT_DOUBLE_EQ(view->compilerGroupOpacity(), 0.55);
  // Dimmed, the compiler choice still works.
  view->compilerRadio(Compiler::dxc)->click();
  EXPECT_EQ(store().getString("dx12CompilerPreference"), QString("dxc"));
  EXPECT_TRUE(view->compilerRadio(Compiler::dxc)->isChecked());
  view->lowPowerSwitch()->click();
  EXPECT_EQ(store().getBool("useLowPowerGpu"), true);

  auto vulkan = command();
  ASSERT_TRUE(vulkan);
  EXPECT_EQ(after(*vulkan, "--use-vulkan"), "true");
  EXPECT_EQ(after(*vulkan, "--dxcompiler"), "dxc");
  EXPECT_EQ(after(*vulkan, "--gpu-preference"), "low");

  // "Dx12" is the renderer's default back end: not Vulkan.
  view->backendRadio(Gpu::Dx12)->click();
  EXPECT_EQ(store().getString("gpuBackendPreference"), QString("dx12"));
  EXPECT_DOUBLE_EQ(view->compilerGroupOpacity(), 1.0);
  auto dx12 = command();
  ASSERT_TRUE(dx12);
  EXPECT_EQ(after(*dx12, "--use-vulkan"), "false");
}

}  // namespace
}  // namespace kx::app
