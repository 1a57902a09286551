#include "app_services/file_service.hpp"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "app_common/licenses.hpp"
#include "app_common/logger.hpp"
#include "app_common/text.hpp"
#include "common_qor/json/json.hpp"
#include "persistent/atomic_file.hpp"

namespace kx::app {

// --- ZembraSdk ---------------------------------------------------------------------

QString ZembraSdk::sdkPath(const QString& executableFolder, const QString& folder) {
  QString dir = QDir::isAbsolutePath(folder) ? folder : QDir(executableFolder).filePath(folder);
  QString path = QDir(dir).filePath(kLibraryName);
  static bool added = false;
  if (!added) {
    added = true;
    _addDllDirectory(QFileInfo(path).absolutePath());
  }
  return path;
}

void ZembraSdk::_addDllDirectory(const QString& folder) {
  QByteArray current = qgetenv("LD_LIBRARY_PATH");
  QByteArray dir = QFile::encodeName(folder);
  for (const auto& part : current.split(':'))
    if (part == dir) return;
  qputenv("LD_LIBRARY_PATH", current.isEmpty() ? dir : dir + ":" + current);
}

// --- FileService -------------------------------------------------------------------

FileService::FileService(PlatformPaths& paths, ProcessRunner& runner, Ui& ui, QString rendererBaseName)
    : paths_(paths), runner_(runner), ui_(ui), rendererBaseName_(std::move(rendererBaseName)) {
  executableFolder_ = paths_.executableFolder();
}

void FileService::init() {
  executableFolder_ = paths_.executableFolder();
  if (auto c = paths_.cacheFolder()) cache_ = QDir(*c).filePath("kelmoxr");
  documents_ = paths_.documentsFolder();
  sdkPath_ = ZembraSdk::sdkPath(executableFolder_, windowsDllFolderPath());
  addLicenses();
}

QString FileService::windowsDllFolderPath() const { return QDir(executableFolder_).filePath("binaries"); }
QString FileService::ziVivazBinary() const { return QDir(windowsDllFolderPath()).filePath(rendererBaseName_); }
QString FileService::rendererAssetsFolder() const {
  return QDir(QFileInfo(ziVivazBinary()).absolutePath()).filePath("zivivaz_assets");
}
QString FileService::ziVivazAssetsPath() const { return QDir(cache_.value_or(QDir::tempPath())).filePath("assets"); }

FileService::~FileService() { *alive_ = false; }

Task<void> FileService::openFolder(QString path) {
  if (!QDir(path).exists()) QDir().mkpath(path);
  const QString opener = "xdg-open";
  const QStringList args{path};
  auto alive = alive_;
  auto shown = co_await runner_.run(opener, args);
  // The file browser may end after the service (or the application) is gone.
  if (!*alive) co_return;
  if (!shown || shown->exitCode != 0) {
    QString message = "Failed to open folder: " + path;
    co_await ui_.presentError(message);
  }
}

// --- LinuxRuleManager --------------------------------------------------------------------

QString LinuxRuleManager::shellQuote(const QString& text) {
  QString escaped = text;
  escaped.replace("'", "'\\''");
  return "'" + escaped + "'";
}

QString LinuxRuleManager::manualRulesInstallCommand() const {
  return "sudo cp " + shellQuote(rulesFile()) + " " + installedRulesFile() +
         " &&\nsudo udevadm control --reload-rules &&\nsudo udevadm trigger\n";
}

Task<bool> LinuxRuleManager::hasPkexec() {
  const QString which = "which";
  const QStringList args{"pkexec"};
  auto r = co_await runner_.run(which, args);
  if (!r) co_return false;
  logDebug("PkexecPath: " + QString::fromLocal8Bit(r->standardOutput));
  co_return r->exitCode == 0;
}

Task<bool> LinuxRuleManager::installRules() {
  // One elevated program with its arguments, no shell: the file shipped with
  // the application is copied into place. udev reads changed rules files by
  // itself; glasses plugged in again get the new rules.
  const QString source = rulesFile();
  if (!QFileInfo(source).isFile()) {
    logError("The USB udev rules file is missing: " + source);
    co_return false;
  }
  const QString pkexec = "pkexec";
  const QStringList args{"/usr/bin/install", "-m", "0644", "-T", source, installedRulesFile()};
  auto r = co_await runner_.run(pkexec, args);
  if (!r) {
    logDebug("Result , Err: " + r.error().text());
    co_return false;
  }
  logDebug("Result " + QString::fromLocal8Bit(r->standardOutput) + ", Err: " + QString::fromLocal8Bit(r->standardError));
  co_return r->exitCode == 0;
}

// --- macOS permission reset ------------------------------------------------------------------

QString macPermissionServiceName(bridge::MacPermission permission) {
  return permission == bridge::MacPermission::accessibility ? "Accessibility" : "ScreenCapture";
}

Task<void> revokeMacPermission(bridge::MacPermission permission, ProcessRunner& runner, const AppService& app) {
  QString service = macPermissionServiceName(permission);
  const QString tccutil = "tccutil";
  const QStringList args{"reset", service, app.packageName()};
  auto r = co_await runner.run(tccutil, args);
  if (!r) {
    logError("Failed to revoke " + service + " permission: " + r.error().text());
    co_return;
  }
  logInfo("Revoked " + service + " permission: \n" + QString::fromLocal8Bit(r->standardOutput) + " \n" +
          QString::fromLocal8Bit(r->standardError));
}

}  // namespace kx::app
