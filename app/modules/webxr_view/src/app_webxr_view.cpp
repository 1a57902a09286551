#include "webxr_view/app_webxr_view.hpp"

#include <QPointer>

#include "app_common/licenses.hpp"
#include "app_common/logger.hpp"
#include "app_ui/navigator.hpp"
#include "settings/manage_hotkey.hpp"
#include "webxr_view/webxr_view.hpp"

namespace kx::webxr_view {

namespace {

/// Server arguments handed over as they are.
class FixedServerArgs final : public app::ArServerArgs {
 public:
  explicit FixedServerArgs(QStringList args) : args_(std::move(args)) {}
  QStringList getArgs() const override { return args_; }

 private:
  QStringList args_;
};

}  // namespace

// --- HostPlayModeInputChannel --------------------------------------------------------------

HostPlayModeInputChannel::~HostPlayModeInputChannel() {
  *alive_ = false;
  if (channel_ && !listeners_->empty()) channel_->onCancel();
}

webxr::WebxrSubscription HostPlayModeInputChannel::listen(std::function<void(const QVariant&)> onEvent,
                                                          std::function<void(const QString&)> onError) {
  if (!channel_) {
    if (onError) onError(QStringLiteral("The host program has no play-mode input channel"));
    return {};
  }
  const int id = next_++;
  const bool first = listeners_->empty();
  listeners_->emplace(id, std::move(onEvent));
  if (first) {
    std::weak_ptr<Listeners> weak = listeners_;
    channel_->onListen([weak](const QVariant& event) {
      auto listeners = weak.lock();
      if (!listeners) return;
      // A listener may cancel itself or others while it runs.
      const Listeners now = *listeners;
      for (const auto& [key, listener] : now)
        if (listeners->count(key) && listener) listener(event);
    });
  }
  return webxr::WebxrSubscription([this, id, alive = alive_] {
    if (!*alive) return;
    if (listeners_->erase(id) && listeners_->empty()) channel_->onCancel();
  });
}

// --- AppWebxrViewServices ----------------------------------------------------------------

AppWebxrViewServices::AppWebxrViewServices(app::AppServices& services, webxr::PlayModeInputChannel& playModeInput,
                                           QObject* parent)
    : WebxrViewServices(parent),
      services_(services),
      playModeInput_(playModeInput),
      store_(services.storage.store()) {
  auto& z = services_.ziVivaz;
  connect(&z.isStarting, &app::ObservableBase::changed, this, &WebxrViewServices::linkStateChanged);
  connect(&z.isConnected, &app::ObservableBase::changed, this, &WebxrViewServices::linkStateChanged);
  fusionEvents_ = z.fusionEvents().listen([this](const bridge::FusionEvent& e) { emit fusionEvent(e); });
  rendererExits_ = z.rendererExits().listen([this](int exitCode) { emit rendererExited(exitCode); });
  hotKeyActions_ =
      services_.hotkeys.hotKeyActionStream().listen([this](const bridge::HotKeyAction& a) { emit hotKeyAction(a); });
}

AppWebxrViewServices::~AppWebxrViewServices() = default;

void AppWebxrViewServices::startArServer(bridge::AppFeatures feature, const bridge::ArDevice& device,
                                         bridge::ArServerType server, const QStringList& serverArgs,
                                         std::function<void()> done) {
  auto started = services_.ziVivaz.startArServer(feature, device, server,
                                                 std::make_shared<FixedServerArgs>(serverArgs));
  started.then([done = std::move(done)] {
    if (done) done();
  });
}

void AppWebxrViewServices::stopZiVivazProcessIfRunning(std::function<void()> done) {
  auto stopped = services_.ziVivaz.stopZiVivazProcessIfRunning();
  stopped.then([done = std::move(done)] {
    if (done) done();
  });
}

void AppWebxrViewServices::sendRecenterCommand() {
  (void)services_.ziVivaz.sendMessageToZiVivaz(
      bridge::ServerMessage(bridge::server_message::GlassesCommand{bridge::fusion_command::Recenter{}}));
}

bool AppWebxrViewServices::isStarting() const { return services_.ziVivaz.isStarting.get(); }
bool AppWebxrViewServices::isConnected() const { return services_.ziVivaz.isConnected.get(); }

void AppWebxrViewServices::presentError(const QString& message) {
  (void)services_.platform.ui.presentError(message);
}

void AppWebxrViewServices::presentBottomSheet(const QString& text, std::chrono::milliseconds duration) {
  services_.platform.ui.presentBottomSheet(text, duration);
}

void AppWebxrViewServices::openManageHotkeys() {
  if (openManageHotkeys_) openManageHotkeys_();
}

// The product ships one icon, the one its tray shows.
QPixmap AppWebxrViewServices::appIcon() const { return QPixmap(app::assetPath(app::TrayService::kIconAsset)); }

// --- registration --------------------------------------------------------------------------

void registerWebXRScreen(app::ScreenContext& context, app_host::EventChannel* playModeInput) {
  // One listener set for the host's one channel, shared by every screen.
  auto channel = std::make_shared<HostPlayModeInputChannel>(playModeInput);
  context.features.set(app::FeatureScreens::kWebXrView,
                       [&context, channel](const app::FeatureScreenArgs& args) -> QWidget* {
                         if (!args.device) {
                           app::logError("The WebXR screen needs a device");
                           return nullptr;
                         }
                         auto services = std::make_unique<AppWebxrViewServices>(context.services, *channel);
                         auto* owned = services.get();
                         auto* view = new WebXRView(*owned, *args.device);
                         view->setObjectName(QStringLiteral("WebXRView"));
                         // The screen's services go with the screen, after its browser and link.
                         owned->setParent(view);
                         services.release();
                         QPointer<WebXRView> self(view);
                         owned->setManageHotkeysOpener([&context, self] {
                           if (auto* navigator = self ? app::Navigator::of(self) : nullptr)
                             (void)navigator->push(new app::ManageHotkey(context));
                         });
                         QObject::connect(view, &WebXRView::closeRequested, view, [self] {
                           if (auto* navigator = self ? app::Navigator::of(self) : nullptr) navigator->remove(self);
                         });
                         return view;
                       });
}

}  // namespace kx::webxr_view
