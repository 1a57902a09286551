#pragma once
// What the control application's tests share: a Qt application for the
// process, the native services library loaded once (from the build) with a
// private runtime and config folder, fakes of the user interface, the
// navigator, HTTP and the camera permission, a harness that builds the
// services on a fake clock with the scripted renderer as "binaries/tarvel",
// and settle(), which runs the event loop and moves virtual time only while
// nothing outside the loop is awaited.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <vector>

#include "app_common/clock.hpp"
#include "app_common/http.hpp"
#include "app_common/paths.hpp"
#include "app_common/process.hpp"
#include "app_common/task.hpp"
#include "app_common/ui.hpp"
#include "app_services/app_services.hpp"

/// Readable QString and QStringList values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "[" << l.join(", ").toStdString() << "]";
}

namespace kx::app::test {

/// The process-wide folders of the test program (runtime and config).
QString processRoot();
/// Loads the native services library once; false (with a message) when it
/// cannot be loaded.
bool ensureNativeLibrary(QString* error = nullptr);

/// Runs the event loop until `done` holds; moves the fake clock to its next
/// due timer whenever nothing outside the loop is awaited.
bool settle(FakeClock& clock, const std::function<bool()>& done,
            std::chrono::milliseconds realLimit = std::chrono::seconds(60),
            std::chrono::milliseconds virtualLimit = std::chrono::minutes(10));
/// Runs the event loop (real time) until `done` holds.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));

/// Reads the log file from where the test began.
class LogTail {
 public:
  LogTail();
  /// The log's lines written since construction.
  QStringList lines() const;
  bool contains(const QString& text) const;
  int count(const QString& text) const;

 private:
  qint64 offset_ = 0;
};

class FakeDialog final : public DialogController {
 public:
  void close() override;
  bool isClosed() const override { return closed_; }
  Task<std::optional<QVariant>> completion() const override { return done_.task(); }

 private:
  bool closed_ = false;
  Completer<std::optional<QVariant>> done_;
};

/// Records what the services show.
class FakeUi final : public Ui {
 public:
  struct Bar {
    QString kind;  // "error", "success", "warning"
    QString text;
  };
  Task<void> presentError(QString message) override;
  Task<void> presentSuccess(QString message) override;
  Task<void> presentWarning(QString message) override;
  void presentErrorDialog(ErrorOrText error) override;
  Result<std::shared_ptr<DialogController>> showProgressIndicator() override;
  void presentBottomSheet(QString text, std::chrono::milliseconds duration) override;

  QStringList texts(const QString& kind) const;
  std::vector<Bar> bars;
  QStringList errorDialogs;
  QStringList bottomSheets;
  std::vector<std::shared_ptr<FakeDialog>> indicators;
  bool hasNavigator = true;
};

class FakeNavigation final : public Navigation {
 public:
  bool hasNavigator() const override { return navigator; }
  void goHome(bool withAnimation) override { homes.push_back(withAnimation); }
  Task<void> showUpdateScreen(std::optional<AppcastItem> item) override;
  void pushScreen(const QString& name) override { pushed.push_back(name); }
  void afterNextFrame(std::function<void()> f) override;
  /// Closes the update screen that is open.
  void closeUpdateScreen();

  bool navigator = true;
  std::vector<bool> homes;
  QStringList pushed;
  std::vector<std::optional<AppcastItem>> updateScreens;

 private:
  std::optional<Completer<void>> updateScreen_;
};

/// Answers every request with `status`; keeps the requests.
class RecordingHttpClient final : public HttpClient {
 public:
  Task<Result<HttpResponse>> send(HttpRequest request) override;
  std::vector<HttpRequest> requests;
  std::optional<HttpResponse> answer = HttpResponse{204, {}};  // none: fail
};

class FakeCameraPermission final : public CameraPermission {
 public:
  Task<Result<PermissionStatus>> status() override {
    ++asked;
    return Task<Result<PermissionStatus>>::ready(current);
  }
  Task<Result<PermissionStatus>> request() override {
    ++requested;
    return Task<Result<PermissionStatus>>::ready(afterRequest);
  }
  PermissionStatus current = PermissionStatus::granted;
  PermissionStatus afterRequest = PermissionStatus::granted;
  int asked = 0, requested = 0;
};

/// Runs nothing: records each run and answers from `answer`.
class ScriptedRunner final : public ProcessRunner {
 public:
  struct Call {
    QString program;
    QStringList arguments;
  };
  Task<Result<std::shared_ptr<ChildProcess>>> start(const QString& program, const QStringList& arguments,
                                                   const QString&) override {
    calls.push_back({program, arguments});
    return Task<Result<std::shared_ptr<ChildProcess>>>::ready(fail("not scripted"));
  }
  Task<Result<ProcessOutput>> run(const QString& program, const QStringList& arguments) override {
    calls.push_back({program, arguments});
    return Task<Result<ProcessOutput>>::ready(answer(calls.back()));
  }
  std::vector<Call> calls;
  std::function<Result<ProcessOutput>(const Call&)> answer = [](const Call&) -> Result<ProcessOutput> {
    return ProcessOutput{};
  };
};

/// The services of one test on a fake clock: a private program folder with
/// "binaries/tarvel" (the scripted renderer), settings, cache and documents
/// folders, and a monitor watcher on the same clock.
class Harness {
 public:
  /// `renderer`: the program that stands as "binaries/tarvel" (default: the
  /// scripted renderer).
  explicit Harness(std::optional<QString> renderer = std::nullopt);
  ~Harness();

  /// Creates the services (a second time reads the same settings file).
  AppServices& create();
  /// Creates and initialises the services; false when that failed.
  bool start();
  /// Stops the renderer and waits until no renderer process is left, then
  /// drops the services.
  void shutDown();

  bool settle(const std::function<bool()>& done) { return test::settle(clock, done); }
  template <class T>
  std::optional<T> await(Task<T> task) {
    if (!settle([&] { return task.done(); })) return std::nullopt;
    std::optional<T> out;
    task.then([&](T v) { out = std::move(v); });
    return out;
  }
  bool await(Task<void> task) { return settle([&] { return task.done(); }); }

  /// The argument lists the scripted renderer was started with.
  std::vector<QStringList> rendererRuns() const;
  /// Waits until the scripted renderer has written `n` argument lists (a
  /// started process writes its own shortly after it runs).
  std::vector<QStringList> waitForRendererRuns(std::size_t n) const;
  QString rendererPath() const { return program_ + "/binaries/tarvel"; }

  QTemporaryDir dir;
  FakeClock clock;
  QtProcessRunner runner;
  LinuxProcessKiller killer;
  RecordingHttpClient http;
  FixedPlatformPaths paths;
  FakeUi ui;
  FakeNavigation navigation;
  FakeCameraPermission camera;
  NativeSettingsCodec codec;
  std::unique_ptr<NativeMonitorWatcher> screens;
  std::unique_ptr<AppServices> services;

 private:
  QString program_;
  QString argsFile_;
};

/// Sets an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value);
  ~ScopedEnv();

 private:
  const char* name_;
  std::optional<QByteArray> old_;
};

}  // namespace kx::app::test
