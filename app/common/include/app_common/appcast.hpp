#pragma once
// One entry of an update feed (an appcast item).

#include <QString>

#include <optional>

namespace kx::app {

struct AppcastItem {
  std::optional<QString> versionString;
  std::optional<QString> displayVersionString;
  std::optional<QString> itemDescription;
  std::optional<QString> title;
  std::optional<QString> fileURL;
  friend bool operator==(const AppcastItem&, const AppcastItem&) = default;
};

}  // namespace kx::app
