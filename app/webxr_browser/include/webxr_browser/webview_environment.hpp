#pragma once
// `WebViewEnvironmentService`: the one web-view environment of the process:
// a persistent Qt WebEngine profile whose storage (cookies, caches, local
// storage) lives in the folder "webview2" of the application's XDG data
// folder. Incognito pages use off-the-record profiles instead.
//
// Thread: the UI thread only.

#include <QPointer>
#include <QString>

class QWebEngineProfile;

namespace kx::webxr {

class WebViewEnvironmentService {
 public:
  static WebViewEnvironmentService& instance();

  /// Creates the environment on the first call (later calls return the same
  /// one); none when the folder cannot be created.
  QWebEngineProfile* ensureInitialized();
  /// The created environment, or none before ensureInitialized.
  QWebEngineProfile* environment() const { return environment_; }

  /// The user-data folder: "<XDG data folder>/webview2".
  static QString userDataFolder();

  /// Adds "--no-sandbox" to QTWEBENGINE_CHROMIUM_FLAGS when the process runs
  /// as root (Chromium's sandbox refuses to start as root, as in CI). Must
  /// run before the first web view or profile exists; returns whether it
  /// added the flag.
  static bool prepareChromiumFlags();

 private:
  QWebEngineProfile* environment_ = nullptr;  // owned by the application object
  bool attempted_ = false;
};

}  // namespace kx::webxr
