#include "plugins/resource_register.hpp"

#include "common_qor/storage_manager.hpp"
#include "data/app_settings.hpp"
#include "data/global_hotkeys.hpp"
#include "data/input_controller.hpp"
#include "data/hand_tracking_settings.hpp"
#include "data/immersive_scene.hpp"

namespace tarvel::plugins {

void ResourceRegisterPlugin::build(kx::engine::App& app) const {
  namespace sm = kx::storage_manager;
  namespace d = kx::tarvel::data;
  app.insert_resource(AppState{});
  app.insert_resource(UiState{});
  app.insert_resource(sm::create_persistent("immersive_scene", d::ImmersiveScenePersistent{}));
  app.insert_resource(sm::create_persistent("ar_space_keybindings", d::InputController{}));
  app.insert_resource(sm::create_persistent("global_keybindings", d::GlobalHotKeys{}));
  app.insert_resource(sm::create_persistent("app_settings", d::AppSettings{}));
  app.insert_resource(sm::create_persistent("hand_tracking_settings", d::HandTrackingSettings{}));
  app.insert_resource(sm::create_persistent("glasses_imu_config", kx::common_qor::ImuConfig{}));
  app.insert_resource(sm::load_display_setups());
  app.insert_resource(RemoteCameraInput{});
  app.insert_resource(RemoteKeyboardInput{});

  app.add_message<ar_server_plugins::CliCommand>();
  app.add_message<kx::ar_driver_utils::events::FusionCommand>();
  app.add_message<kx::ar_driver_utils::events::FusionEvent>();
  app.add_message<HotKeyEvent>();
  app.add_message<kx::ipc::ServerMessage>();
  app.add_message<kx::ipc::ClientMessage>();
}

}  // namespace tarvel::plugins
