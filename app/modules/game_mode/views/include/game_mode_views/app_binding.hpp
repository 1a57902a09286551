#pragma once
// Game mode inside the control application: its screens get the
// application's StorageService, `UI`, process runner and desktop links as
// they are, and its remaining services bound to the application's own (the
// renderer through ZiVivazService, the native library's IMU configuration
// and virtual pad); its screens are registered where the application opens
// them: the dashboard's feature screens "gaming-mode-view" and
// "gamepad-view", and the route "/game-mode".
//
// Thread: the GUI thread only.

#include <memory>

#include "app_views/in_app_router.hpp"
#include "app_views/screen_context.hpp"
#include "game_mode/steamvr_driver_info.hpp"
#include "game_mode/vrto3d_config.hpp"
#include "game_mode/vrto3d_releases.hpp"
#include "game_mode_views/game_mode_views.hpp"

namespace kx::game_mode::views {

class GameModeAppBinding {
 public:
  /// `context`, `vrto3d` and `driverInfo` must outlive the binding.
  GameModeAppBinding(kx::app::ScreenContext& context, Vrto3dJsonManager& vrto3d,
                     const SteamVrDriverInfoSource& driverInfo, Vrto3dReleaseSourceConfig releases = {});
  ~GameModeAppBinding();
  GameModeAppBinding(const GameModeAppBinding&) = delete;
  GameModeAppBinding& operator=(const GameModeAppBinding&) = delete;

  GameModeViewServices& services();

  /// The screens themselves.
  GamingModeView* gamingModeView(const kx::bridge::ArDevice& device, const QMap<QString, QString>& query = {});
  GamepadView* gamepadView();

  /// Sets the feature screens on the context and the route's screen.
  void registerScreens(kx::app::FeatureScreens& features);
  void registerRoute(kx::app::InAppRouter& router);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kx::game_mode::views
