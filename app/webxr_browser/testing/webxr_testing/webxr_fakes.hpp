#pragma once
// Fakes of the facilities the browser calls outside itself.

#include <QMap>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <map>
#include <vector>

#include "webxr_browser/webxr_browser_storage.hpp"
#include "webxr_browser/webxr_controller_callbacks.hpp"
#include "webxr_browser/webxr_platform.hpp"

namespace kx::webxr::testing {

class FakeKeyValueStore final : public WebxrKeyValueStore {
 public:
  std::optional<QString> getString(const QString& key) const override;
  std::optional<bool> getBool(const QString& key) const override;
  void setString(const QString& key, const QString& value) override { values[key] = value; }
  void setBool(const QString& key, bool value) override { values[key] = value; }
  void remove(const QString& key) override { values.remove(key); }

  QMap<QString, QVariant> values;
};

class FakeUi final : public WebxrUi {
 public:
  void presentError(const QString& message) override { errors.push_back(message); }
  void presentBottomSheet(const QString& text, std::chrono::milliseconds duration) override {
    sheets.push_back({text, duration});
  }
  QStringList errors;
  std::vector<std::pair<QString, std::chrono::milliseconds>> sheets;
};

class FakeUrlLauncher final : public WebxrUrlLauncher {
 public:
  bool canLaunch(const QUrl& url) override { return launchable.contains(url.scheme()); }
  bool launch(const QUrl& url) override {
    launched.push_back(url);
    return true;
  }
  QStringList launchable;
  std::vector<QUrl> launched;
};

/// A pointer lock the test moves by hand.
class FakePointerLock final : public WebxrPointerLock {
 public:
  WebxrSubscription start(QWidget* target, std::function<void(double, double)> onMove,
                          std::function<void()> onEnd) override;
  void showPointer() override { ++showPointerCalls; }
  bool locked() const { return static_cast<bool>(onMove_); }
  void move(double dx, double dy) {
    if (onMove_) onMove_(dx, dy);
  }
  void endBySystem();

  int starts = 0;
  int showPointerCalls = 0;

 private:
  std::function<void(double, double)> onMove_;
  std::function<void()> onEnd_;
};

class FakePresentationHost final : public WebxrImmersivePresentationHost {
 public:
  void enterPresentation() override { ++enters; }
  void exitPresentation() override { ++exits; }
  int enters = 0;
  int exits = 0;
};

/// The host's event channel; the test sends events while someone listens.
class FakePlayModeInputChannel final : public PlayModeInputChannel {
 public:
  WebxrSubscription listen(std::function<void(const QVariant&)> onEvent,
                           std::function<void(const QString&)> onError) override;
  bool hooked() const { return listeners_ > 0; }
  void send(const QVariant& event);
  void fail(const QString& error);

 private:
  int listeners_ = 0;
  int next_ = 0;
  std::map<int, std::pair<std::function<void(const QVariant&)>, std::function<void(const QString&)>>> subs_;
};

}  // namespace kx::webxr::testing
