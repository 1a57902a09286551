// The control application's shared library is made of its parts, linked in
// whole; the host program's entry point joins them here.

#include "app_host/entry.hpp"
#include "app_host/host.hpp"
#include "app_start/app_shell.hpp"

#include <QString>
#include <QStringList>

/// Starts the control application in the host's window. The view comes
/// later, when the start-up has succeeded (the window is shown then); a
/// start-up that fails tells the host, which ends the program.
extern "C" __attribute__((visibility("default"))) QWidget* kelmoxr_app_main(const KxAppStart* start) {
  if (!start || !start->host) return nullptr;
  kx::app_host::Host& host = *start->host;
  if (start->abi_version != kx::app_host::kAbiVersion) {
    host.failStart(QString("the host's interface version %1 is not the application's %2")
                       .arg(start->abi_version)
                       .arg(kx::app_host::kAbiVersion));
    return nullptr;
  }
  QStringList arguments;
  for (int i = 0; i < start->argc; ++i) arguments.push_back(QString::fromUtf8(start->argv[i]));
  // Lives until the process ends, like the services it holds.
  auto* shell = new kx::app::AppShell(host, arguments);
  shell->start();
  return nullptr;
}
