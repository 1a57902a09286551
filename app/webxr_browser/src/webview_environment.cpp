#include "webxr_browser/webview_environment.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QWebEngineProfile>

#include <unistd.h>

#include "base/log.hpp"

namespace kx::webxr {
namespace {
constexpr const char* kLog = "kelmoxr::webxr_browser::environment";
}

WebViewEnvironmentService& WebViewEnvironmentService::instance() {
  static WebViewEnvironmentService service;
  return service;
}

QString WebViewEnvironmentService::userDataFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("webview2"));
}

bool WebViewEnvironmentService::prepareChromiumFlags() {
  if (::geteuid() != 0) return false;
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (flags.split(' ').contains("--no-sandbox")) return false;
  if (!flags.isEmpty()) flags += ' ';
  flags += "--no-sandbox";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  KX_INFO(kLog, "Running as root: the web views run without Chromium's sandbox");
  return true;
}

QWebEngineProfile* WebViewEnvironmentService::ensureInitialized() {
  if (environment_ || attempted_) return environment_;
  attempted_ = true;
  prepareChromiumFlags();
  const QString folder = userDataFolder();
  if (!QDir().mkpath(folder)) {
    KX_ERROR(kLog, "Failed to create the web-view folder {}", folder.toStdString());
    return nullptr;
  }
  auto* profile = new QWebEngineProfile(QStringLiteral("kelmoxr"), QCoreApplication::instance());
  profile->setPersistentStoragePath(folder);
  profile->setCachePath(QDir(folder).filePath(QStringLiteral("cache")));
  profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  environment_ = profile;
  return environment_;
}

}  // namespace kx::webxr
