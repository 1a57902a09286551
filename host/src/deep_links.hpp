#pragma once
// Links of the URL scheme kelmoxr: the one this process started with, the
// ones later launches hand over, and the registration of the scheme with the
// desktop.

#include <QObject>
#include <QString>

#include <deque>
#include <functional>

#include "app_host/host.hpp"

namespace kx::host {

/// Thread: the GUI thread.
class HostDeepLinks final : public app_host::DeepLinks {
 public:
  /// Links kept while no listener is set.
  static constexpr std::size_t kMaxPending = 64;

  /// `programPath`: the executable the desktop entry starts.
  HostDeepLinks(QString initialLink, QString programPath);

  std::string_view registrationName() const override { return app_host::plugin_name::kDeepLinks; }
  QString initialLink() const override { return initialLink_; }
  void setLinkListener(std::function<void(const QString&)> listener) override;
  void registerUrlScheme(std::function<void(app_host::Outcome)> done) override;

  /// A link handed over by a later launch.
  void deliver(const QString& link);

 private:
  void flushPending();

  QString initialLink_;
  QString programPath_;
  std::function<void(const QString&)> listener_;
  std::deque<QString> pending_;
  QObject context_;  // queued calls die with the facility
};

}  // namespace kx::host
