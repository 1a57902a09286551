#pragma once
// The folders the control application works with: its own program folder
// and the user's standard folders (XDG). Tests hand in fixed folders.

#include <QString>

#include <optional>

namespace kx::app {

class PlatformPaths {
 public:
  virtual ~PlatformPaths() = default;
  /// The folder that holds the running host program.
  virtual QString executableFolder() const = 0;
  virtual std::optional<QString> homeFolder() const = 0;
  /// XDG cache, config and data folders (not yet with the application's
  /// own sub-folder).
  virtual std::optional<QString> cacheFolder() const = 0;
  virtual std::optional<QString> configFolder() const = 0;
  virtual std::optional<QString> dataFolder() const = 0;
  virtual std::optional<QString> documentsFolder() const = 0;
};

/// /proc/self/exe and the XDG base and user folders.
class LinuxPlatformPaths final : public PlatformPaths {
 public:
  QString executableFolder() const override;
  std::optional<QString> homeFolder() const override;
  std::optional<QString> cacheFolder() const override;
  std::optional<QString> configFolder() const override;
  std::optional<QString> dataFolder() const override;
  std::optional<QString> documentsFolder() const override;
};

/// Fixed folders (tests).
struct FixedPlatformPaths final : PlatformPaths {
  QString executable;
  std::optional<QString> home, cache, config, data, documents;
  QString executableFolder() const override { return executable; }
  std::optional<QString> homeFolder() const override { return home; }
  std::optional<QString> cacheFolder() const override { return cache; }
  std::optional<QString> configFolder() const override { return config; }
  std::optional<QString> dataFolder() const override { return data; }
  std::optional<QString> documentsFolder() const override { return documents; }
};

}  // namespace kx::app
