#pragma once
// The WebXR screen inside the application: `WebxrViewServices` over the
// application's own services (ZiVivazService, HotkeyService, the message
// bars, the settings store) and the host program's play-mode mouse channel,
// and the screen's registration as the dashboard's WebXR feature screen.
//
// Thread: the UI thread only.

#include <QPixmap>
#include <QString>

#include <functional>
#include <map>
#include <memory>

#include "app_host/host.hpp"
#include "app_services/app_services.hpp"
#include "app_views/screen_context.hpp"
#include "webxr_view/webxr_view_services.hpp"

namespace kx::webxr_view {

/// The application's key-value settings store as the browser storage reads
/// and writes it.
class AppSettingsKeyValueStore final : public webxr::WebxrKeyValueStore {
 public:
  explicit AppSettingsKeyValueStore(app::SettingsStore& store) : store_(store) {}
  std::optional<QString> getString(const QString& key) const override { return store_.getString(key); }
  std::optional<bool> getBool(const QString& key) const override { return store_.getBool(key); }
  void setString(const QString& key, const QString& value) override { store_.setString(key, value); }
  void setBool(const QString& key, bool value) override { store_.setBool(key, value); }
  void remove(const QString& key) override { store_.remove(key); }

 private:
  app::SettingsStore& store_;
};

/// The host's event channel "kelmo_play_mode_input" for any number of
/// listeners: the host listens (and so captures the mouse buttons and the
/// wheel) while at least one listener exists. Without the host's channel a
/// listener is told so once through its error callback and gets nothing.
class HostPlayModeInputChannel final : public webxr::PlayModeInputChannel {
 public:
  /// `channel` may be null; it must outlive this.
  explicit HostPlayModeInputChannel(app_host::EventChannel* channel) : channel_(channel) {}
  ~HostPlayModeInputChannel() override;
  HostPlayModeInputChannel(const HostPlayModeInputChannel&) = delete;
  HostPlayModeInputChannel& operator=(const HostPlayModeInputChannel&) = delete;

  webxr::WebxrSubscription listen(std::function<void(const QVariant&)> onEvent,
                                  std::function<void(const QString&)> onError) override;
  bool listening() const { return !listeners_->empty(); }

 private:
  using Listeners = std::map<int, std::function<void(const QVariant&)>>;
  app_host::EventChannel* channel_;
  std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int next_ = 1;
};

/// `WebxrViewServices` over the application's services. Made per screen;
/// it must outlive the screen's browser and glasses link.
class AppWebxrViewServices final : public WebxrViewServices {
  Q_OBJECT
 public:
  AppWebxrViewServices(app::AppServices& services, webxr::PlayModeInputChannel& playModeInput,
                       QObject* parent = nullptr);
  ~AppWebxrViewServices() override;

  /// What "Manage hotkeys" of the browser's drawer does.
  void setManageHotkeysOpener(std::function<void()> open) { openManageHotkeys_ = std::move(open); }

  void startArServer(bridge::AppFeatures feature, const bridge::ArDevice& device, bridge::ArServerType server,
                     const QStringList& serverArgs, std::function<void()> done) override;
  void stopZiVivazProcessIfRunning(std::function<void()> done) override;
  void sendRecenterCommand() override;
  bool isStarting() const override;
  bool isConnected() const override;
  void presentError(const QString& message) override;
  void presentBottomSheet(const QString& text, std::chrono::milliseconds duration) override;
  void openManageHotkeys() override;
  QPixmap appIcon() const override;
  webxr::WebxrKeyValueStore& settingsStore() override { return store_; }
  webxr::PlayModeInputChannel& playModeInputChannel() override { return playModeInput_; }

 private:
  app::AppServices& services_;
  webxr::PlayModeInputChannel& playModeInput_;
  AppSettingsKeyValueStore store_;
  std::function<void()> openManageHotkeys_;
  app::Broadcast<bridge::FusionEvent>::Subscription fusionEvents_;
  app::Broadcast<int>::Subscription rendererExits_;
  app::Broadcast<bridge::HotKeyAction>::Subscription hotKeyActions_;
};

/// Sets the builder of `FeatureScreens::kWebXrView` on `context`: a
/// `WebXRView` for the device the screen is opened with, closed again by
/// its "Close WebXR". `playModeInput`: the host's event channel
/// "kelmo_play_mode_input" (null when the host has none); it must outlive
/// `context`.
void registerWebXRScreen(app::ScreenContext& context, app_host::EventChannel* playModeInput);

}  // namespace kx::webxr_view
