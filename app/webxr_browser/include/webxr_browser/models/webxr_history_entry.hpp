#pragma once
// `WebxrHistoryEntry`: one visited page of the WebXR browser's history.

#include <QDateTime>
#include <QList>
#include <QString>

#include <tl/expected.hpp>
#include "common_qor/json/value.hpp"

namespace kx::webxr {

struct WebxrHistoryEntry {
  QString url;  // normalised (normalizeUrl)
  QString title;
  QDateTime visitedAt;  // local time

  friend bool operator==(const WebxrHistoryEntry&, const WebxrHistoryEntry&) = default;

  /// The title unless it is empty or "New tab"; else the URL's host; else the URL.
  QString displayTitle() const;
  /// Host and path (without "/" alone); the URL itself when it has no host.
  /// Query and fragment are never shown.
  QString displaySubtitle() const;

  /// {"url", "title", "visitedAt"}; the time as an ISO 8601 local date-time
  /// with milliseconds and no zone.
  json::Value toJson() const;
  /// "url" and "title" must be texts, null or absent (null and absent read as
  /// ""); a "visitedAt" that is not an ISO 8601 date-time text reads as
  /// `now`. Errors: a text of another kind.
  static tl::expected<WebxrHistoryEntry, QString> fromJson(const json::Value& object, const QDateTime& now);

  static QString listToJsonString(const QList<WebxrHistoryEntry>& entries);
  /// A JSON value that is not an array gives an empty list; of an array
  /// only the objects count, and entries with an empty URL are dropped.
  /// Errors: text that is not JSON, or an entry of the wrong member kinds.
  static tl::expected<QList<WebxrHistoryEntry>, QString> listFromJsonString(const QString& text,
                                                                            const QDateTime& now);

  /// The address as history keeps it: scheme and host in lower case, query
  /// and fragment dropped and an empty fragment mark "#" written, so
  /// addresses that differ only there are one entry and no query (search
  /// terms, tokens) is stored. Text that is no URL is only trimmed.
  static QString normalizeUrl(const QString& url);

  /// ISO 8601 local date-time: "yyyy-MM-ddTHH:mm:ss.zzz".
  static QString formatTime(const QDateTime& t);
  /// Reads ISO 8601 date-times ("T" or a blank between date and time, any
  /// number of fraction digits, an optional "Z" or offset converted to local
  /// time); invalid when it does not read.
  static QDateTime parseTime(const QString& text);
};

}  // namespace kx::webxr
