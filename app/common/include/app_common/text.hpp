#pragma once
// Text helpers between Qt and the bridge's records.

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

#include "bridge/value.hpp"

namespace kx::app {

inline QString toQ(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string toStd(const QString& s) { return s.toStdString(); }

/// The text form of a record of the control application ("Fps.f60").
template <class T>
QString textOf(const T& v) {
  return toQ(bridge::to_text(v));
}

/// "[a, b, c]".
inline QString listText(const QStringList& items) { return "[" + items.join(", ") + "]"; }

/// A bool as "true" or "false".
inline QString boolText(bool b) { return b ? "true" : "false"; }

}  // namespace kx::app
