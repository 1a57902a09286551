#pragma once
// Fakes of the services game mode calls, shared by its tests.

#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <QTemporaryDir>

#include "game_mode/gamepad_server.hpp"
#include "app_services/storage_service.hpp"
#include "game_mode/steamvr_driver_info.hpp"
#include "game_mode/system.hpp"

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

class RecordingMessages final : public MessageBar {
 public:
  void presentError(const QString& text) override { errors.push_back(text); }
  void presentSuccess(const QString& text) override { successes.push_back(text); }
  std::vector<QString> errors;
  std::vector<QString> successes;
};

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

/// Lets test failures print Qt texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

#include <deque>
#include <functional>

#include <QTimer>

namespace kx::game_mode::testing {

/// A pad whose calls complete on the next event-loop turn, or when the test
/// releases them (`hold`). Completions still pending when the pad goes are
/// dropped with it.
class FakePad final : public VirtualPad {
 public:
  void connectXbox360(Done<void> done) override {
    ++connects;
    finish([this, done] {
      if (connectError) return done(tl::unexpected(*connectError));
      plugged = true;
      done({});
    });
  }
  void disconnect(Done<void> done) override {
    ++disconnects;
    finish([this, done] {
      if (!plugged) return done(tl::unexpected(QString("The virtual gamepad is not connected")));
      plugged = false;
      done({});
    });
  }
  void isConnected(Done<bool> done) override {
    ++connectedQueries;
    finish([this, done] { done(plugged); });
  }
  void updateGamepad(const kx::bridge::VigemXboxGamepadState& state, Done<void> done) override {
    finish([this, state, done] {
      states.push_back(state);
      if (updateError) return done(tl::unexpected(*updateError));
      done({});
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
  void finish(std::function<void()> f) {
    if (hold) {
      held.push_back(std::move(f));
      return;
    }
    QTimer::singleShot(0, &alive_, [f = std::move(f)] { f(); });
  }
  QObject alive_;
};

class FakePrograms final : public ProgramRunner {
 public:
  void run(const QString& program, const QStringList& arguments, Done<ProgramResult> done) override {
    runs.emplace_back(program, arguments);
    done(result);
  }
  QString find(const QString& program) const override { return found.count(program) ? found.at(program) : QString(); }
  std::vector<std::pair<QString, QStringList>> runs;
  std::map<QString, QString> found;
  Result<ProgramResult> result = ProgramResult{1, "", "no handler for steam://"};
};

class FakeGamepadDriver final : public GamepadDriver {
 public:
  void driverVersion(const QString& path, Done<std::optional<QString>> done) override {
    askedPaths.push_back(path);
    auto answer = version;
    QTimer::singleShot(0, &alive_, [answer, done] { done(answer); });
  }
  QString installerPath() const override { return installer; }
  void launchInstaller(Done<void> done) override {
    ++launches;
    if (installError) return done(tl::unexpected(*installError));
    version = installedVersion;
    done({});
  }

  Result<std::optional<QString>> version = std::optional<QString>();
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
