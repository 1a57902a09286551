#include "splash/app_screens.hpp"

#include "app_common/logger.hpp"
#include "app_ui/support_prompt.hpp"
#include "home/dashboard.hpp"
#include "home/home_view.hpp"
#include "splash/splash_view.hpp"

namespace kx::app {

void registerAppScreens(InAppRouter& router, ScreenContext& context) {
  router.setScreen("/", [&context](const RouteState&) { return new SplashView(context); });
  router.setScreen("/home", [&context](const RouteState&) { return new HomeView(context); });
  router.setScreen("/dashboard", [&context](const RouteState& state) -> QWidget* {
    if (const auto* device = std::any_cast<ArDevice>(&state.extra)) return new Dashboard(context, *device);
    logError("The dashboard route needs a device: " + state.location);
    return new HomeView(context);
  });
}

AppScreens::AppScreens(AppServices& services, const QString& udevRulesFolder)
    : permissions_(services.bridge, udevRulesFolder), usb_(services.bridge) {
  auto setting = [&services](const QString& key) { return services.storage.store().getString(key); };
  context_ = std::make_unique<ScreenContext>(ScreenContext{services, permissions_, network_, links_, saveLocations_, usb_,
                                                           services.platform.runner, ProductLinks::fromSettings(setting),
                                                           {}, FeatureScreens{}});
  context_->showRatingDialogIfNeeded = [this](QWidget* context) {
    auto& services = context_->services;
    if (!services.feedback) return;
    UrlOpener open = [this](const QUrl& url) { return links_.openUrl(url); };
    showRatingDialogIfNeeded(*services.feedback, context, open, context_->product.donationUrl());
  };
}

}  // namespace kx::app
