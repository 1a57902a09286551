#pragma once
// Semantic versions as VRto3D's releases and version file give them:
// dot-separated numbers (a missing minor or patch is 0), an optional "-"
// pre-release part and an optional "+" build part, ordered by Semantic
// Versioning 2.0.0 precedence (the build part plays no part).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include <tl/expected.hpp>

namespace kx::game_mode {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<QString> preRelease;  // identifiers
  QString build;

  /// Parses text matching ^([\d.]+)(-([0-9A-Za-z\-.]+))?(\+([0-9A-Za-z\-.]+))?$;
  /// an error text for anything else.
  static tl::expected<SemVer, QString> parse(const QString& text);
  /// major.minor.patch, "-" and the pre-release identifiers, "+" and the build.
  QString toString() const;

  /// <0, 0, >0 by precedence.
  static int compare(const SemVer& a, const SemVer& b);
  friend bool operator<(const SemVer& a, const SemVer& b) { return compare(a, b) < 0; }
  friend bool operator==(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }
};

}  // namespace kx::game_mode
