#include "game_mode/vrto3d_releases.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include "app_common/logger.hpp"
#include "common_qor/json/json.hpp"

namespace kx::game_mode {
namespace {

using kx::json::Value;

QString textOf(const Value* v) { return v && v->is_string() ? QString::fromStdString(*v->as_string()) : QString(); }

QString quoted(const std::optional<QString>& s) { return s ? *s : QStringLiteral("null"); }

constexpr int kTimeoutMs = 30000;

}  // namespace

std::optional<QString> Vrto3dReleaseData::driverSha256() const {
  const QString prefix = QStringLiteral("sha256:");
  if (!driverDigest || !driverDigest->startsWith(prefix, Qt::CaseInsensitive)) return std::nullopt;
  return driverDigest->mid(prefix.size()).trimmed().toLower();
}

Vrto3dReleaseData Vrto3dReleaseData::fromJson(const Value& release) {
  Vrto3dReleaseData d;
  d.releaseName = textOf(release.find("name"));
  d.updatedAt = textOf(release.find("updated_at"));
  if (const auto* pre = release.find("prerelease"); pre && pre->is_bool()) d.isPreRelease = *pre->as_bool();
  if (const auto* assets = release.find("assets"); assets && assets->is_array()) {
    for (const Value& asset : *assets->as_array()) {
      const auto* name = asset.find("name");
      if (!name || !name->is_string() || *name->as_string() != kDriverAssetName.toStdString()) continue;
      if (const auto* url = asset.find("browser_download_url"); url && url->is_string())
        d.driverDownloadUrl = QString::fromStdString(*url->as_string());
      if (const auto* digest = asset.find("digest"); digest && digest->is_string())
        d.driverDigest = QString::fromStdString(*digest->as_string());
      if (const auto* size = asset.find("size"); size && size->as_i64()) d.driverSize = *size->as_i64();
      break;
    }
  }
  return d;
}

Value Vrto3dReleaseData::toJson() const {
  Value v = Value::object();
  v.set("releaseName", releaseName.toStdString());
  v.set("updatedAt", updatedAt.toStdString());
  v.set("isPreRelease", isPreRelease);
  v.set("driverDownloadUrl", driverDownloadUrl ? Value(driverDownloadUrl->toStdString()) : Value());
  return v;
}

QString Vrto3dReleaseData::toString() const {
  return QStringLiteral("{releaseName: %1, updatedAt: %2, isPreRelease: %3, driverDownloadUrl: %4}")
      .arg(releaseName, updatedAt, isPreRelease ? QStringLiteral("true") : QStringLiteral("false"),
           quoted(driverDownloadUrl));
}

Vrto3dReleases Vrto3dReleases::fromPayload(const std::vector<Value>& payload) {
  Vrto3dReleases r;
  for (const auto& release : payload) r.releases.push_back(Vrto3dReleaseData::fromJson(release));
  for (const auto& d : r.releases) {
    if (d.isPreRelease && !r.latestPreRelease) r.latestPreRelease = d;
    if (!d.isPreRelease && !r.latestStableRelease) r.latestStableRelease = d;
  }
  return r;
}

QString Vrto3dReleases::toString() const {
  QStringList list;
  for (const auto& d : releases) list.push_back(d.toString());
  return QStringLiteral("Vrto3dReleases(latestPreRelease: %1, latestStableRelease: %2, releases: [%3])")
      .arg(latestPreRelease ? latestPreRelease->toString() : QStringLiteral("null"),
           latestStableRelease ? latestStableRelease->toString() : QStringLiteral("null"),
           list.join(QStringLiteral(", ")));
}

app::Result<std::vector<Value>> decodeReleasePayload(const QByteArray& body) {
  std::vector<Value> out;
  if (body.isEmpty()) return out;
  auto json = kx::json::from_str<Value>(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
  if (!json) return app::fail(QString::fromStdString(json.error().to_string()));
  if (!json->is_array()) return app::fail(QStringLiteral("the release list is not a JSON array"));
  for (const Value& v : *json->as_array()) {
    if (!v.is_object()) return app::fail(QStringLiteral("a release is not a JSON object"));
    out.push_back(v);
  }
  return out;
}

Vrto3dReleaseSource::Vrto3dReleaseSource(kx::app::StorageService& storage, Vrto3dReleaseSourceConfig config,
                                         QObject* parent)
    : QObject(parent), storage_(storage), config_(std::move(config)), network_(new QNetworkAccessManager(this)) {}

QString Vrto3dReleaseSource::releasesUrl() const {
  QString base = config_.apiBase;
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base + QStringLiteral("/repos/") + config_.owner + QStringLiteral("/VRto3D/releases?per_page=5");
}

app::Task<app::Result<std::vector<Value>>> Vrto3dReleaseSource::getReleasePayload() {
  bool withEtag = true;
  for (;;) {
    QNetworkRequest req{QUrl(releasesUrl())};
    req.setRawHeader("Accept", "application/vnd.github+json");
    req.setRawHeader("User-Agent", "KelmoXR");
    req.setTransferTimeout(kTimeoutMs);
    if (withEtag) {
      if (auto etag = storage_.githubEtag()) req.setRawHeader("If-None-Match", etag->toUtf8());
    }
    QNetworkReply* reply = network_->get(req);
    // The list is small: a body past the limit is cut off and the request fails.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
      if (received > kMaxBodySize) reply->abort();
    });
    // A source that goes takes its pending request along; the wait ends then
    // too, so that nothing stays counted as waiting on the network.
    QPointer<Vrto3dReleaseSource> self(this);
    app::Completer<void> answered;
    connect(reply, &QNetworkReply::finished, this, [answered]() mutable { answered.complete(); });
    connect(reply, &QObject::destroyed, [answered]() mutable { answered.complete(); });
    co_await app::external(answered.task());
    if (!self) co_return app::fail(QStringLiteral("The release source has gone"));
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0) co_return app::fail(reply->errorString());
    const QByteArray body = reply->readAll();
    QByteArray use;
    if (status == 200) {
      // A body cut short is no list: nothing is stored.
      if (reply->error() != QNetworkReply::NoError) co_return app::fail(reply->errorString());
      if (reply->hasRawHeader("etag")) storage_.setGithubEtag(QString::fromUtf8(reply->rawHeader("etag")));
      storage_.setGithubReleases(QString::fromUtf8(body));
      use = body;
    } else if (status == 304) {
      kx::app::logInfo(QStringLiteral("No new release, using saved releases"));
      auto saved = storage_.githubReleases();
      if (!saved && withEtag) {
        storage_.setGithubReleases(std::nullopt);
        storage_.setGithubEtag(std::nullopt);
        kx::app::logInfo(QStringLiteral("Deleted saved releases, reloading"));
        withEtag = false;
        continue;
      }
      if (saved) use = saved->toUtf8();  // else: a 304 to a plain request; no list
    } else if (status == 403) {
      auto saved = storage_.githubReleases();
      if (!saved)
        co_return app::fail(QStringLiteral("Rate limit exceeded. Please try again later, or download the driver "
                                           "manually (%1).")
                                .arg(status));
      use = saved->toUtf8();
    }
    co_return decodeReleasePayload(use);
  }
}

}  // namespace kx::game_mode
