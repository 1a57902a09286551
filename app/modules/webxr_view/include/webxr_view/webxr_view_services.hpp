#pragma once
// What the WebXR view uses of the rest of the control application, as one
// interface for the application to implement over its services:
// `ZiVivazService` (renderer start as a udp pose server, stop, the recenter
// command, the renderer-link flags, the fusion events and the renderer's own
// exits), `HotkeyService`'s
// hotkey actions, `UI`'s message bars, the "Manage hotkeys" route, the
// settings store and the host program's play-mode mouse channel.
//
// Thread: the UI thread only; signals are emitted there.

#include <QObject>
#include <QPixmap>
#include <QStringList>

#include <chrono>
#include <functional>

#include "bridge/app_enums.hpp"
#include "bridge/records.hpp"
#include "webxr_browser/webxr_browser_storage.hpp"
#include "webxr_browser/webxr_controller_callbacks.hpp"

namespace kx::webxr_view {

class WebxrViewServices : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // --- ZiVivazService -------------------------------------------------------------
  /// `ZiVivazService::startArServer`: stops a running renderer, then starts it
  /// for `device` with `server`'s sub-command followed by `serverArgs`; shows
  /// its own errors. `done` runs once the process started or the start
  /// failed.
  virtual void startArServer(bridge::AppFeatures feature, const bridge::ArDevice& device,
                             bridge::ArServerType server, const QStringList& serverArgs,
                             std::function<void()> done) = 0;
  /// `ZiVivazService::stopZiVivazProcessIfRunning` with its defaults.
  virtual void stopZiVivazProcessIfRunning(std::function<void()> done) = 0;
  /// `ZiVivazService::sendMessageToZiVivaz` with `ServerMessage::glassesCommand`
  /// of `FusionCommand::Recenter`.
  virtual void sendRecenterCommand() = 0;
  /// `ZiVivazService::isStarting` and `ZiVivazService::isConnected`; a change
  /// of either emits linkStateChanged.
  virtual bool isStarting() const = 0;
  virtual bool isConnected() const = 0;

  // --- UI, routes ------------------------------------------------------------------
  virtual void presentError(const QString& message) = 0;
  virtual void presentBottomSheet(const QString& text, std::chrono::milliseconds duration) = 0;
  /// Opens the `ManageHotkey` screen.
  virtual void openManageHotkeys() = 0;
  /// The application's icon ("assets/icon.png").
  virtual QPixmap appIcon() const { return {}; }

  // --- stores and channels -----------------------------------------------------------
  /// The control application's key-value settings store.
  virtual webxr::WebxrKeyValueStore& settingsStore() = 0;
  /// The host program's event channel "kelmo_play_mode_input".
  virtual webxr::PlayModeInputChannel& playModeInputChannel() = 0;

 signals:
  void linkStateChanged();
  /// Every `FusionEvent` of `ZiVivazService::fusionEvents`.
  void fusionEvent(const kx::bridge::FusionEvent& event);
  /// The renderer ended by itself (it was not stopped), with its exit code.
  void rendererExited(int exitCode);
  /// Every action of `HotkeyService::hotKeyActionStream`.
  void hotKeyAction(kx::bridge::HotKeyAction action);
};

}  // namespace kx::webxr_view
