#include "webxr_browser/models/webxr_history_entry.hpp"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include "common_qor/json/json.hpp"

namespace kx::webxr {
namespace {

QString hostOf(const QString& url) {
  QUrl u(url, QUrl::StrictMode);
  if (!u.isValid()) return {};
  return u.host();
}

tl::expected<QString, QString> readText(const json::Value& object, const char* key) {
  const json::Value* v = object.find(key);
  if (!v || v->is_null()) return QString();
  if (const auto* s = v->as_string()) return QString::fromStdString(*s);
  return tl::unexpected(QStringLiteral("history entry member \"%1\" is not a text").arg(QLatin1String(key)));
}

}  // namespace

QString WebxrHistoryEntry::displayTitle() const {
  if (!title.isEmpty() && title != QLatin1String("New tab")) return title;
  const QString host = hostOf(url);
  if (!host.isEmpty()) return host;
  return url;
}

QString WebxrHistoryEntry::displaySubtitle() const {
  QUrl u(url, QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty()) return url;
  const QString path = u.path();
  if (!path.isEmpty() && path != QLatin1String("/")) return u.host() + path;
  return u.host();
}

json::Value WebxrHistoryEntry::toJson() const {
  json::Value out = json::Value::object();
  out.set("url", url.toStdString());
  out.set("title", title.toStdString());
  out.set("visitedAt", formatTime(visitedAt).toStdString());
  return out;
}

tl::expected<WebxrHistoryEntry, QString> WebxrHistoryEntry::fromJson(const json::Value& object,
                                                                     const QDateTime& now) {
  auto url = readText(object, "url");
  if (!url) return tl::unexpected(url.error());
  auto title = readText(object, "title");
  if (!title) return tl::unexpected(title.error());
  WebxrHistoryEntry e;
  e.url = *url;
  e.title = *title;
  e.visitedAt = now;
  if (const json::Value* v = object.find("visitedAt"))
    if (const auto* s = v->as_string()) {
      QDateTime t = parseTime(QString::fromStdString(*s));
      if (t.isValid()) e.visitedAt = t;
    }
  return e;
}

QString WebxrHistoryEntry::listToJsonString(const QList<WebxrHistoryEntry>& entries) {
  json::Value list = json::Value::array();
  for (const auto& e : entries) list.push_back(e.toJson());
  return QString::fromStdString(json::to_string(list));
}

tl::expected<QList<WebxrHistoryEntry>, QString> WebxrHistoryEntry::listFromJsonString(const QString& text,
                                                                                      const QDateTime& now) {
  auto v = json::from_str<json::Value>(text.toStdString());
  if (!v) return tl::unexpected(QString::fromStdString(v.error().to_string()));
  QList<WebxrHistoryEntry> out;
  const auto* array = v->as_array();
  if (!array) return out;
  for (const auto& element : *array) {
    if (!element.is_object()) continue;
    auto e = fromJson(element, now);
    if (!e) return tl::unexpected(e.error());
    if (!e->url.isEmpty()) out.push_back(std::move(*e));
  }
  return out;
}

QString WebxrHistoryEntry::normalizeUrl(const QString& url) {
  QUrl u(url, QUrl::StrictMode);
  if (!u.isValid()) return url.trimmed();
  u.setQuery(QString());
  u.setFragment(QLatin1String(""));  // an empty, present fragment: "#"
  return u.toString(QUrl::FullyEncoded);
}

QString WebxrHistoryEntry::formatTime(const QDateTime& t) {
  return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QDateTime WebxrHistoryEntry::parseTime(const QString& text) {
  static const QRegularExpression re(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
  const auto m = re.match(text.trimmed());
  if (!m.hasMatch()) return {};
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  int ms = 0;
  if (m.hasCaptured(7)) ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
  if (!date.isValid() || !time.isValid()) return {};
  const QString zone = m.captured(8);
  if (zone.isEmpty()) return QDateTime(date, time);
  int offset = 0;
  if (zone != QLatin1String("Z") && zone != QLatin1String("z")) {
    QString digits = zone.mid(1).remove(':');
    offset = digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60;
    if (zone.startsWith('-')) offset = -offset;
  }
  return QDateTime(date, time, QTimeZone(offset)).toLocalTime();
}

}  // namespace kx::webxr
