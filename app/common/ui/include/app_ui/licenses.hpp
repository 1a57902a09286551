#pragma once
// The licence notices of the components the application ships: the
// start-up registers collectors, the licence page asks them when it opens.
//
// Thread: the GUI thread only.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kx::app {

struct LicenseNotice {
  QStringList packages;
  QString text;
};

class LicenseRegistry {
 public:
  using Collector = std::function<std::vector<LicenseNotice>()>;
  static void addCollector(Collector collector);
  /// Every notice of every collector, in the order they were added.
  static std::vector<LicenseNotice> collect();
};

}  // namespace kx::app
