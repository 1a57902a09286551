#include "game_mode_views/app_binding.hpp"

#include "app_common/logger.hpp"
#include "app_ui/navigator.hpp"
#include "app_ui/widget_ui.hpp"
#include "game_mode/native_pad.hpp"
#include "settings/manage_hotkey.hpp"
#include "settings/settings_view.hpp"

namespace kx::game_mode::views {

namespace {

using kx::app::AppServices;

/// A handler's settings as the renderer start takes them: the texts game
/// mode gives the renderer, where "localhost" is already the loopback address.
class HandlerArgs final : public kx::app::ArServerArgs {
 public:
  explicit HandlerArgs(game_mode::ArServerArgs args) : args_(std::move(args)) {}
  QStringList getArgs() const override { return game_mode::getArgs(args_); }

 private:
  game_mode::ArServerArgs args_;
};

/// ZiVivazService and HotkeyService.
class AppRendererLink final : public RendererLink {
 public:
  AppRendererLink(kx::app::ZiVivazService& ziVivaz, kx::app::HotkeyService& hotkeys)
      : ziVivaz_(ziVivaz),
        fusion_(ziVivaz.fusionEvents().listen([this](const kx::bridge::FusionEvent& e) { emit fusionEvent(e); })),
        hotkeys_(hotkeys.hotKeyActionStream().listen([this](kx::bridge::HotKeyAction a) { emit hotKeyAction(a); })) {
    connect(&ziVivaz_.isConnected, &kx::app::ObservableBase::changed, this,
            [this] { emit connectedChanged(ziVivaz_.isConnected.get()); });
    connect(&ziVivaz_.isStarting, &kx::app::ObservableBase::changed, this,
            [this] { emit startingChanged(ziVivaz_.isStarting.get()); });
  }

  kx::app::Task<kx::app::Status> startArServer(AppFeatures feature, kx::bridge::ArDevice device, ArServerType type,
                                               game_mode::ArServerArgs args) override {
    // The service reports its own failures and completes normally.
    auto handler = std::make_shared<HandlerArgs>(std::move(args));
    co_await ziVivaz_.startArServer(feature, device, type, handler);
    co_return kx::app::Status();
  }
  void stopZiVivazProcessIfRunning() override { (void)ziVivaz_.stopZiVivazProcessIfRunning(); }
  void sendMessageToZiVivaz(const kx::bridge::ServerMessage& message) override {
    (void)ziVivaz_.sendMessageToZiVivaz(message);
  }
  bool isConnected() const override { return ziVivaz_.isConnected.get(); }
  bool isStarting() const override { return ziVivaz_.isStarting.get(); }

 private:
  kx::app::ZiVivazService& ziVivaz_;
  kx::app::Broadcast<kx::bridge::FusionEvent>::Subscription fusion_;
  kx::app::Broadcast<kx::bridge::HotKeyAction>::Subscription hotkeys_;
};

}  // namespace

struct GameModeAppBinding::Impl {
  Impl(kx::app::ScreenContext& c, Vrto3dJsonManager& vrto3d, const SteamVrDriverInfoSource& driverInfo,
       Vrto3dReleaseSourceConfig releaseConfig)
      : context(c),
        releases(c.services.storage, std::move(releaseConfig)),
        renderer(c.services.ziVivaz, c.services.hotkeys),
        imu(c.services.bridge.imuConfigPersistent),
        pad(c.services.bridge.vigemService),
        padDriver(c.runner, c.services.files.executableFolder()),
        services{c.services.storage, c.ui(),   c.services.files, c.links, c.runner,          driverInfo,
                 vrto3d,             releases, renderer,         imu,     c.services.bridge, c.appVersion()} {
    if (!c.product.docsSite.isEmpty()) services.documentationBase = c.product.docsSite;
    services.settingsScreen = [&c] { return new kx::app::SettingsView(c); };
    services.manageHotkey = [&c] { return new kx::app::ManageHotkey(c); };
  }

  kx::app::ScreenContext& context;
  Vrto3dReleaseSource releases;
  AppRendererLink renderer;
  BridgeImuConfigStore imu;
  BridgeVirtualPad pad;
  LinuxGamepadDriver padDriver;
  GameModeViewServices services;
};

GameModeAppBinding::GameModeAppBinding(kx::app::ScreenContext& context, Vrto3dJsonManager& vrto3d,
                                       const SteamVrDriverInfoSource& driverInfo, Vrto3dReleaseSourceConfig releases)
    : impl_(std::make_unique<Impl>(context, vrto3d, driverInfo, std::move(releases))) {}

GameModeAppBinding::~GameModeAppBinding() = default;

GameModeViewServices& GameModeAppBinding::services() { return impl_->services; }

GamingModeView* GameModeAppBinding::gamingModeView(const kx::bridge::ArDevice& device,
                                                   const QMap<QString, QString>& query) {
  std::map<QString, QString> parameters;
  for (auto it = query.begin(); it != query.end(); ++it) parameters[it.key()] = it.value();
  return new GamingModeView(impl_->services, device, std::move(parameters));
}

GamepadView* GameModeAppBinding::gamepadView() {
  return new GamepadView(impl_->pad, impl_->padDriver, impl_->context.ui(), impl_->services.appVersion);
}

void GameModeAppBinding::registerScreens(kx::app::FeatureScreens& features) {
  features.set(kx::app::FeatureScreens::kGamingModeView, [this](const kx::app::FeatureScreenArgs& args) -> QWidget* {
    if (!args.device) {
      kx::app::logError("The game mode screen needs a pair of glasses");
      return nullptr;
    }
    return gamingModeView(*args.device, args.queryParameters);
  });
  features.set(kx::app::FeatureScreens::kGamepadView,
               [this](const kx::app::FeatureScreenArgs&) -> QWidget* { return gamepadView(); });
}

void GameModeAppBinding::registerRoute(kx::app::InAppRouter& router) {
  router.setScreen("/game-mode", [this](const kx::app::RouteState& state) -> QWidget* {
    if (const auto* device = std::any_cast<kx::bridge::ArDevice>(&state.extra))
      return gamingModeView(*device, state.queryParameters);
    kx::app::logError("The game mode route was opened without a pair of glasses");
    auto* page = new QWidget();
    page->setObjectName("route:/game-mode");
    return page;
  });
}

}  // namespace kx::game_mode::views
