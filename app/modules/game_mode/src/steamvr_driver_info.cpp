#include "game_mode/steamvr_driver_info.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "app_common/logger.hpp"
#include "common_qor/json/json.hpp"

namespace kx::game_mode {
namespace {

// Steam's own text files are small; anything larger is not one of them.
constexpr qint64 kMaxSteamFileSize = 4 * 1024 * 1024;

QString nullable(const std::optional<QString>& s) { return s ? *s : QStringLiteral("null"); }

tl::expected<QByteArray, QString> readSmallFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return tl::unexpected(file.errorString());
  if (file.size() > kMaxSteamFileSize) return tl::unexpected(QStringLiteral("%1 is too large").arg(path));
  return file.read(kMaxSteamFileSize);
}

/// The driver's version from its settings file; none when the file, the
/// member or its text is missing. Errors are logged.
std::optional<SemVer> readVrto3dVersion(const QString& vrto3dPath) {
  const QString file = QDir(vrto3dPath).filePath(QStringLiteral("resources/settings/default.vrsettings"));
  if (!QFileInfo::exists(file)) return std::nullopt;
  auto bytes = readSmallFile(file);
  QString error;
  if (!bytes) {
    error = bytes.error();
  } else if (auto json = kx::json::from_str<kx::json::Value>(bytes->toStdString()); !json) {
    error = QString::fromStdString(json.error().to_string());
  } else if (!json->is_object()) {
    error = QStringLiteral("default.vrsettings is not a JSON object");
  } else {
    const auto* driver = json->find("driver_vrto3d");
    const auto* number = driver ? driver->find("version_number") : nullptr;
    if (!number || !number->is_string()) return std::nullopt;
    QString text = QString::fromStdString(*number->as_string()).toLower().remove(QLatin1Char('v')).trimmed();
    if (text.isEmpty()) return std::nullopt;
    kx::app::logDebug(QStringLiteral("VRto3D version: ") + text);
    auto version = SemVer::parse(text);
    if (version) return *version;
    error = version.error();
  }
  kx::app::logError(QStringLiteral("Error getting VRto3D version: ") + error);
  return std::nullopt;
}

}  // namespace

SteamVrDriverResult SteamVrDriverResult::withConfigPath(const QString& path) {
  SteamVrDriverResult r;
  r.vrto3dConfigPath = path;
  return r;
}

QString SteamVrDriverResult::toString() const {
  return QStringLiteral("SteamVrDriverResult(steamvrDriverPath: %1, vrto3dPath: %2, vrto3dVersion: %3, "
                        "vrto3dConfigPath: %4)")
      .arg(nullable(steamvrDriverPath), nullable(vrto3dPath),
           vrto3dVersion ? vrto3dVersion->toString() : QStringLiteral("null"), vrto3dConfigPath);
}

SteamFolders::SteamFolders(QString home, QString documents) : home_(std::move(home)), documents_(std::move(documents)) {
  if (home_.isEmpty()) home_ = QDir::homePath();
  if (documents_.isEmpty()) {
    documents_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents_.isEmpty()) documents_ = QDir(home_).filePath(QStringLiteral("Documents"));
  }
}

QStringList SteamFolders::libraryFolders(const QString& vdf) {
  // KeyValues text: quoted tokens and braces. Library entries are the
  // "path" members of the objects inside "libraryfolders".
  QStringList out;
  int depth = 0;
  QString lastKey;
  bool haveKey = false;
  for (qsizetype i = 0; i < vdf.size(); ++i) {
    const QChar c = vdf[i];
    if (c == QLatin1Char('{')) {
      ++depth;
      haveKey = false;
    } else if (c == QLatin1Char('}')) {
      --depth;
      haveKey = false;
    } else if (c == QLatin1Char('"')) {
      QString token;
      for (++i; i < vdf.size() && vdf[i] != QLatin1Char('"'); ++i) {
        if (vdf[i] == QLatin1Char('\\') && i + 1 < vdf.size()) ++i;
        token += vdf[i];
      }
      if (!haveKey) {
        lastKey = token;
        haveKey = true;
      } else {
        if (depth == 2 && lastKey.compare(QLatin1String("path"), Qt::CaseInsensitive) == 0) out.push_back(token);
        haveKey = false;
      }
    }
  }
  return out;
}

SteamVrDriverResult SteamFolders::getSteamVrDriverInfo() const {
  const QString oldConfig = QDir(documents_).filePath(QStringLiteral("My Games/vrto3d"));
  QString steam;
  for (const QString& candidate : {QDir(home_).filePath(QStringLiteral(".steam/steam")),
                                   QDir(home_).filePath(QStringLiteral(".local/share/Steam"))}) {
    if (QFileInfo(candidate).isDir()) {
      steam = QFileInfo(candidate).canonicalFilePath();
      break;
    }
  }
  if (steam.isEmpty()) return SteamVrDriverResult::withConfigPath(oldConfig);

  QString library = steam;
  if (auto vdf = readSmallFile(QDir(steam).filePath(QStringLiteral("steamapps/libraryfolders.vdf")))) {
    for (const QString& folder : libraryFolders(QString::fromUtf8(*vdf))) {
      if (QFileInfo(QDir(folder).filePath(QStringLiteral("steamapps/common/SteamVR"))).isDir()) {
        library = folder;
        break;
      }
    }
  }
  SteamVrDriverResult r;
  r.steamvrDriverPath = QDir::cleanPath(QDir(library).filePath(QStringLiteral("steamapps/common/SteamVR/drivers")));
  const QString vrto3d = QDir(*r.steamvrDriverPath).filePath(QStringLiteral("vrto3d"));
  if (QFileInfo(vrto3d).isDir()) {
    r.vrto3dPath = vrto3d;
    r.vrto3dVersion = readVrto3dVersion(vrto3d);
  }
  r.vrto3dConfigPath = r.vrto3dVersion && r.vrto3dVersion->major > 3
                           ? QDir(steam).filePath(QStringLiteral("config/vrto3d"))
                           : oldConfig;
  return r;
}

}  // namespace kx::game_mode
