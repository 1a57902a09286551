#include "app_views/usb_rules.hpp"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>

#include "app_ui/navigator.hpp"
#include "app_ui/widget_ui.hpp"

namespace kx::app {

Task<void> installLinuxUdevRules(ScreenContext& context, QWidget* from) {
  QPointer<QWidget> self(from);
  LinuxRuleManager rules(context.services.files, context.runner);
  bool pkexec = co_await rules.hasPkexec();
  if (!self) co_return;
  if (pkexec) {
    auto indicator = context.ui().showProgressIndicator();
    bool installed = co_await rules.installRules();
    if (indicator) (*indicator)->close();
    if (!self) co_return;
    if (installed) {
      (void)context.ui().presentSuccess("Updating Rules please refresh");
      co_return;
    }
  }
  // Only while the screen that asked is still on the stack.
  auto* navigator = Navigator::of(self);
  if (!navigator || !navigator->pageOf(self)) co_return;
  const QString command = rules.manualRulesInstallCommand();
  (void)kDialog(
      "Run this command in terminal as root:\n\n" + command, self,
      [command](QDialog& d) {
        QGuiApplication::clipboard()->setText(command);
        d.accept();
      },
      "Install USB Udev Rules", {}, "Cancel", "Copy");
}

}  // namespace kx::app
