#pragma once
// What the application knows about itself.

#include <QString>

namespace kx::app {

class AppService {
 public:
  /// The application's version text ("0.1.0").
  QString version() const;
  /// The application's package identifier.
  QString packageName() const { return "io.kelmoxr.KelmoXR"; }
};

}  // namespace kx::app
