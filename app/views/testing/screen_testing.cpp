#include "screen_testing.hpp"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kx::app::test {

// --- FakePermissionChecks -----------------------------------------------------------------

Task<Result<bool>> FakePermissionChecks::answer(bool value, const QString& name) {
  asked.push_back(name);
  Result<bool> r = failing == name ? Result<bool>(fail(name + " check failed")) : Result<bool>(value);
  if (held_ != name) return Task<Result<bool>>::ready(std::move(r));
  Completer<Result<bool>> c;
  auto task = c.task();
  waiting_.emplace_back(c, value);
  return task;
}

void FakePermissionChecks::release() {
  held_.clear();
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& [c, value] : waiting) c.complete(value);
}

// --- FakeUsbDeviceSource ------------------------------------------------------------------

Result<std::vector<UsbDevice>> FakeUsbDeviceSource::next() {
  auto r = answers.front();
  if (answers.size() > 1) answers.erase(answers.begin());
  return r;
}

Task<Result<std::vector<UsbDevice>>> FakeUsbDeviceSource::listUsbDevices() {
  ++listings;
  if (!hold) return Task<Result<std::vector<UsbDevice>>>::ready(next());
  Completer<Result<std::vector<UsbDevice>>> c;
  waiting_.push_back(c);
  return c.task();
}

void FakeUsbDeviceSource::release() {
  hold = false;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& c : waiting) c.complete(next());
}

Task<Result<QString>> FakeUsbDeviceSource::usbDevicesToJson(std::vector<UsbDevice> devices) {
  KX_CO_TRY(auto text, co_await bridge::GlassesService::usbDevicesToJson(devices));
  co_return QString::fromStdString(text);
}

// --- ScreenHarness --------------------------------------------------------------------------

ScreenHarness::ScreenHarness(Navigation* navigation) : h(std::nullopt, nullptr, navigation) {}

ScreenHarness::~ScreenHarness() {
  for (auto* w : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(w)) delete w;
  window.reset();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  h.shutDown();
  context.reset();
}

bool ScreenHarness::start(bool ownWindow) {
  if (!h.start()) return false;
  context = std::make_unique<ScreenContext>(ScreenContext{*h.services, permissions, network, links, saveLocations,
                                                          usb, runner, ProductLinks{},
                                                          [this](QWidget*) { ++ratingPrompts; }, FeatureScreens{}});
  if (!ownWindow) return true;
  window = std::make_unique<QWidget>();
  window->resize(1280, 720);
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  navigator = new Navigator(window.get());
  layout->addWidget(navigator);
  AppRouter::navigatorKey() = navigator;
  window->show();
  return QTest::qWaitForWindowExposed(window.get());
}

// --- finding things ---------------------------------------------------------------------------

QPushButton* buttonLabelled(QWidget* root, const QString& text) {
  if (!root) return nullptr;
  for (auto* b : root->findChildren<QPushButton*>())
    if (b->text() == text && b->isVisibleTo(root)) return b;
  return nullptr;
}

bool clickButton(QWidget* root, const QString& text) {
  auto* b = buttonLabelled(root, text);
  if (!b) return false;
  b->click();
  return true;
}

QStringList visibleTexts(QWidget* root) {
  QStringList out;
  if (!root) return out;
  for (auto* l : root->findChildren<QLabel*>())
    if (l->isVisibleTo(root) && !l->text().isEmpty()) out.push_back(l->text());
  return out;
}

QDialog* openDialog(const QString& title) {
  for (auto* w : QApplication::topLevelWidgets()) {
    auto* d = qobject_cast<QDialog*>(w);
    if (!d || d->objectName() != "kDialog" || !d->isVisible()) continue;
    if (auto* t = d->findChild<QLabel*>("title"); t && t->text() == title) return d;
  }
  return nullptr;
}

QStringList dialogButtons(QDialog* dialog) {
  QStringList out;
  if (!dialog) return out;
  for (auto* b : dialog->findChildren<QPushButton*>()) out.push_back(b->text());
  return out;
}

}  // namespace kx::app::test
