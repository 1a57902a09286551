#pragma once
// Fakes of the services game mode calls, shared by its tests.

#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <QFile>
#include <QTemporaryDir>

#include "game_mode/gamepad_server.hpp"
#include "app_services/storage_service.hpp"
#include "app_testing.hpp"
#include "game_mode/steamvr_driver_info.hpp"

namespace kx::game_mode::testing {

/// The application's settings store in a folder of its own.
class TestStorage {
 public:
  TestStorage() { (void)storage.init(); }
  kx::app::StorageService& operator*() { return storage; }
  kx::app::StorageService* operator->() { return &storage; }
  std::optional<QString> string(const QString& key) { return storage.store().getString(key); }

  QTemporaryDir dir;
  kx::app::NativeSettingsCodec codec;  // game mode's keys never reach it
  kx::app::StorageService storage{dir.filePath("kelmoxr_settings.json"), codec};
};

using kx::app::test::FakeUi;

/// Progress indicators shown, and those still open.
inline int progressShown(const FakeUi& ui) { return static_cast<int>(ui.indicators.size()); }
inline int progressOpen(const FakeUi& ui) {
  int open = 0;
  for (const auto& d : ui.indicators) open += d->isClosed() ? 0 : 1;
  return open;
}

/// SteamVR's driver folder found at one place.
class FixedDriverInfo final : public SteamVrDriverInfoSource {
 public:
  explicit FixedDriverInfo(QString folder) : folder_(std::move(folder)) {}
  SteamVrDriverResult getSteamVrDriverInfo() const override { return SteamVrDriverResult::withConfigPath(folder_); }

 private:
  QString folder_;
};

}  // namespace kx::game_mode::testing

#include <ostream>

#include "common_qor/json/json.hpp"

namespace kx::json {
inline void PrintTo(const Value& v, std::ostream* os) { *os << kx::json::to_string(v); }
}  // namespace kx::json


#include <deque>
#include <functional>

#include <QTimer>

namespace kx::game_mode::testing {

/// A pad whose calls complete on the next event-loop turn, or when the test
/// releases them (`hold`). Completions still pending when the pad goes are
/// dropped with it.
class FakePad final : public VirtualPad {
 public:
  app::Task<app::Status> connectXbox360() override {
    ++connects;
    return finish<app::Status>([this] {
      if (connectError) return app::Status(app::fail(*connectError));
      plugged = true;
      return app::Status();
    });
  }
  app::Task<app::Status> disconnect() override {
    ++disconnects;
    return finish<app::Status>([this] {
      if (!plugged) return app::Status(app::fail("The virtual gamepad is not connected"));
      plugged = false;
      return app::Status();
    });
  }
  app::Task<app::Result<bool>> isConnected() override {
    ++connectedQueries;
    return finish<app::Result<bool>>([this] { return app::Result<bool>(plugged); });
  }
  app::Task<app::Status> updateGamepad(kx::bridge::VigemXboxGamepadState state) override {
    return finish<app::Status>([this, state] {
      states.push_back(state);
      if (updateError) return app::Status(app::fail(*updateError));
      return app::Status();
    });
  }

  /// Runs the held completions in order (and those they add).
  void release() {
    hold = false;
    while (!held.empty()) {
      auto f = std::move(held.front());
      held.pop_front();
      f();
    }
  }

  bool hold = false;
  bool plugged = false;
  int connects = 0;
  int disconnects = 0;
  int connectedQueries = 0;
  std::optional<QString> connectError;
  std::optional<QString> updateError;
  std::vector<kx::bridge::VigemXboxGamepadState> states;
  std::deque<std::function<void()>> held;

 private:
  /// The answer `f` gives, on the next turn or when released.
  template <class T>
  app::Task<T> finish(std::function<T()> f) {
    app::Completer<T> done;
    std::function<void()> answer = [done, f = std::move(f)]() mutable { done.complete(f()); };
    if (hold)
      held.push_back(std::move(answer));
    else
      QTimer::singleShot(0, &alive_, std::move(answer));
    return done.task();
  }
  QObject alive_;
};

/// A PATH of its own for the scope, holding empty programs of the given names.
struct ProgramsOnPath {
  explicit ProgramsOnPath(const QStringList& names) {
    for (const QString& name : names) {
      QFile f(dir.filePath(name));
      f.open(QIODevice::WriteOnly);
      f.write("#!/bin/sh\n");
      f.close();
      f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
  kx::app::test::ScopedEnv env{"PATH", dir.path().toLocal8Bit()};
};

class FakeGamepadDriver final : public GamepadDriver {
 public:
  app::Task<app::Result<std::optional<QString>>> driverVersion(QString path) override {
    askedPaths.push_back(path);
    app::Completer<app::Result<std::optional<QString>>> done;
    QTimer::singleShot(0, &alive_, [answer = version, done]() mutable { done.complete(answer); });
    return done.task();
  }
  QString installerPath() const override { return installer; }
  app::Task<app::Status> launchInstaller() override {
    ++launches;
    if (installError) return app::Task<app::Status>::ready(app::fail(*installError));
    version = installedVersion;
    return app::Task<app::Status>::ready({});
  }

  app::Result<std::optional<QString>> version = std::optional<QString>();
  std::optional<QString> installedVersion = QString("uinput");
  std::optional<QString> installError;
  QString installer;
  int launches = 0;
  std::vector<QString> askedPaths;

 private:
  QObject alive_;  // answers pending when the driver goes are dropped
};

}  // namespace kx::game_mode::testing

#include <QCoreApplication>
#include <QTest>

namespace kx::game_mode::testing {

/// The one application object of a test program (made on first use).
inline QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "game_mode_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

/// How long a test waits for something that is sure to happen.
inline constexpr int kPatienceMs = 30000;

/// Runs the event loop until `done()` holds or the patience runs out.
template <class Pred>
bool waitFor(Pred done) {
  app();
  return QTest::qWaitFor(done, kPatienceMs);
}

}  // namespace kx::game_mode::testing
