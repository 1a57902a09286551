#include "game_mode/semver.hpp"

#include <QRegularExpression>

namespace kx::game_mode {
namespace {

bool isNumeric(const QString& id) {
  if (id.isEmpty()) return false;
  for (QChar c : id)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

}  // namespace

tl::expected<SemVer, QString> SemVer::parse(const QString& text) {
  static const QRegularExpression kPattern(
      QStringLiteral(R"(^([0-9.]+)(-([0-9A-Za-z\-.]+))?(\+([0-9A-Za-z\-.]+))?\z)"));
  auto error = [&] { return tl::unexpected(QStringLiteral("Could not parse \"%1\".").arg(text)); };
  auto match = kPattern.match(text);
  if (!match.hasMatch()) return error();
  const QStringList numbers = match.captured(1).split(QLatin1Char('.'));
  if (numbers.size() > 3) return error();
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < numbers.size(); ++i) {
    bool ok = false;
    *parts[i] = numbers[i].toULongLong(&ok);
    if (!ok) return error();  // empty piece or too large
  }
  if (match.hasCaptured(3)) {
    for (const QString& id : match.captured(3).split(QLatin1Char('.'))) {
      if (id.isEmpty()) return error();
      v.preRelease.push_back(id);
    }
  }
  v.build = match.captured(5);
  return v;
}

QString SemVer::toString() const {
  QString out = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
  if (!preRelease.empty()) {
    out += QLatin1Char('-');
    for (std::size_t i = 0; i < preRelease.size(); ++i) {
      if (i) out += QLatin1Char('.');
      out += preRelease[i];
    }
  }
  if (!build.trimmed().isEmpty()) out += QLatin1Char('+') + build;
  return out;
}

int SemVer::compare(const SemVer& a, const SemVer& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A pre-release is below the same version without one.
  if (a.preRelease.empty() || b.preRelease.empty()) return cmp(a.preRelease.empty(), b.preRelease.empty());
  for (std::size_t i = 0; i < a.preRelease.size() && i < b.preRelease.size(); ++i) {
    const QString& x = a.preRelease[i];
    const QString& y = b.preRelease[i];
    const bool xn = isNumeric(x), yn = isNumeric(y);
    int c = 0;
    if (xn && yn) {
      c = cmp(x.toULongLong(), y.toULongLong());
    } else if (xn != yn) {
      c = xn ? -1 : 1;  // numeric identifiers are below alphanumeric ones
    } else {
      c = cmp(x, y);
    }
    if (c) return c;
  }
  return cmp(a.preRelease.size(), b.preRelease.size());
}

}  // namespace kx::game_mode
