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

Task<void> FileService::openFolder(QString path) {
  if (!QDir(path).exists()) QDir().mkpath(path);
  const QString opener = "xdg-open";
  const QStringList args{path};
  auto shown = co_await runner_.run(opener, args);
  if (!shown || shown->exitCode != 0) {
    QString message = "Failed to open folder: " + path;
    co_await ui_.presentError(message);
  }
}

// --- SemanticVersion ------------------------------------------------------------------

Result<SemanticVersion> SemanticVersion::parse(const QString& text) {
  static const QRegularExpression re(
      R"(^(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z.-]+))?(?:\+([0-9A-Za-z.-]+))?$)");
  auto m = re.match(text);
  if (!m.hasMatch()) return fail("Could not parse \"" + text + "\".");
  SemanticVersion v;
  bool ok1 = false, ok2 = false, ok3 = false;
  v.major = m.captured(1).toInt(&ok1);
  v.minor = m.captured(2).toInt(&ok2);
  v.patch = m.captured(3).toInt(&ok3);
  if (!ok1 || !ok2 || !ok3) return fail("Could not parse \"" + text + "\".");
  v.preRelease = m.captured(4);
  v.build = m.captured(5);
  return v;
}

QString SemanticVersion::toString() const {
  QString s = QString("%1.%2.%3").arg(major).arg(minor).arg(patch);
  if (!preRelease.isEmpty()) s += "-" + preRelease;
  if (!build.isEmpty()) s += "+" + build;
  return s;
}

// --- WindowsRegistry -------------------------------------------------------------------

std::optional<QString> WindowsRegistry::steamInstallPath() const {
  QStringList candidates;
  if (auto home = files_.paths().homeFolder()) {
    candidates << QDir(*home).filePath(".steam/root") << QDir(*home).filePath(".steam/steam");
  }
  if (auto data = files_.paths().dataFolder()) candidates << QDir(*data).filePath("Steam");
  for (const auto& c : candidates) {
    QFileInfo info(c);
    if (!info.exists()) continue;
    QString real = info.canonicalFilePath();
    if (!real.isEmpty() && QFileInfo(real).isDir()) return real;
  }
  return std::nullopt;
}

QString WindowsRegistry::olderConfigFolder() const {
  QString docs = files_.documentsFolder().value_or(QString());
  return QDir(QDir(docs).filePath("My Games")).filePath("vrto3d");
}

SteamVrDriverResult WindowsRegistry::getSteamVrDriverInfo() const {
  auto steam = steamInstallPath();
  if (!steam) return SteamVrDriverResult::withConfigPath(olderConfigFolder());
  try {
    QString drivers = QDir(*steam).filePath("steamapps/common/SteamVR/drivers");
    std::optional<QString> vrto3d;
    if (QFileInfo(QDir(drivers).filePath("vrto3d")).isDir()) vrto3d = QDir(drivers).filePath("vrto3d");

    std::optional<SemanticVersion> version;
    if (vrto3d) {
      QString settings = QDir(*vrto3d).filePath("resources/settings/default.vrsettings");
      if (QFileInfo::exists(settings)) {
        auto bytes = persistent::read_whole_file(toStd(settings));
        if (!bytes) {
          logError("Error getting VRto3D version: " + toQ(bytes.error().to_string()));
        } else if (auto doc = json::from_str<json::Value>(*bytes); !doc) {
          logError("Error getting VRto3D version: " + toQ(doc.error().to_string()));
        } else if (!doc->is_object()) {
          logError("Error getting VRto3D version: not a JSON object");
        } else if (const auto* driver = doc->find("driver_vrto3d"); driver && driver->find("version_number")) {
          const auto* number = driver->find("version_number");
          if (const auto* s = number->as_string(); s && !s->empty()) {
            QString cleaned = toQ(*s).toLower().remove('v').trimmed();
            logDebug("VRto3D version: " + cleaned);
            auto parsed = SemanticVersion::parse(cleaned);
            if (parsed) version = *parsed;
            else logError("Error getting VRto3D version: " + parsed.error().text());
          }
        }
      }
    }
    QString config = version && version->major > 3 ? QDir(*steam).filePath("config/vrto3d") : olderConfigFolder();
    return SteamVrDriverResult{drivers, vrto3d, version, config};
  } catch (const std::exception& e) {
    logDebug(QString("Error accessing registry or file system: ") + e.what());
    return SteamVrDriverResult::withConfigPath(olderConfigFolder());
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
