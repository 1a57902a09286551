#pragma once
// What the control application's tests share: fakes of the user interface,
// the navigator, HTTP and child processes; the log of the test program; and
// settle(), which runs the event loop and moves a fake clock only while
// nothing outside the loop is awaited.

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <variant>
#include <vector>

#include "app_common/clock.hpp"
#include "app_common/http.hpp"
#include "app_common/preferences.hpp"
#include "app_common/process.hpp"
#include "app_common/task.hpp"
#include "app_common/ui.hpp"

/// Readable QString and QStringList values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "[" << l.join(", ").toStdString() << "]";
}

namespace kx::app::test {

/// Starts the log of the test program (once) in a temporary folder.
void ensureTestLog();

/// Runs the event loop until `done` holds; moves the fake clock to its next
/// due timer whenever nothing outside the loop is awaited.
bool settle(FakeClock& clock, const std::function<bool()>& done,
            std::chrono::milliseconds realLimit = std::chrono::seconds(60),
            std::chrono::milliseconds virtualLimit = std::chrono::minutes(10));
/// The WCAG contrast ratio of two colours, from 1 (the same) to 21 (black
/// on white); text needs 4.5.
double contrastRatio(const QColor& a, const QColor& b);

/// Runs the event loop (real time) until `done` holds.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));

/// Awaits a task from a coroutine of its own, which tells whether it was
/// resumed and whether its frame still exists: a wait that can never end
/// destroys the frame; one that leaks it keeps the frame forever.
class AwaitProbe {
 public:
  template <class T>
  explicit AwaitProbe(Task<T> task) {
    auto frame = std::make_shared<int>(0);
    frame_ = frame;
    (void)await(std::move(task), std::move(frame), resumed_);
  }
  /// The awaited task completed and the probe went on.
  bool resumed() const { return *resumed_; }
  /// The probe's frame is gone, whether it finished or was destroyed.
  bool frameGone() const { return frame_.expired(); }

 private:
  template <class T>
  static Task<void> await(Task<T> task, std::shared_ptr<int> frame, std::shared_ptr<bool> resumed) {
    (void)frame;
    (void)co_await task;
    *resumed = true;
  }

  std::weak_ptr<int> frame_;
  std::shared_ptr<bool> resumed_ = std::make_shared<bool>(false);
};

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
  Status goNamed(const QString& name, QMap<QString, QString> query, std::any extra) override {
    routes.push_back({name, std::move(query), std::move(extra)});
    return {};
  }
  /// Closes the update screen that is open.
  void closeUpdateScreen();

  bool navigator = true;
  std::vector<bool> homes;
  QStringList pushed;
  std::vector<std::optional<AppcastItem>> updateScreens;
  struct NamedRoute {
    QString name;
    QMap<QString, QString> query;
    std::any extra;
  };
  std::vector<NamedRoute> routes;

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

/// Sets an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value);
  ~ScopedEnv();

 private:
  const char* name_;
  std::optional<QByteArray> old_;
};

/// Preferences kept in memory.
class MemoryPreferences final : public PreferenceStore {
 public:
  std::optional<bool> getBool(const QString& k) const override { return get<bool>(k); }
  std::optional<qint64> getInt(const QString& k) const override { return get<qint64>(k); }
  std::optional<QString> getString(const QString& k) const override { return get<QString>(k); }
  void setBool(const QString& k, bool v) override { values[k] = v; }
  void setInt(const QString& k, qint64 v) override { values[k] = v; }
  void setString(const QString& k, const QString& v) override { values[k] = v; }
  std::map<QString, std::variant<bool, qint64, QString>> values;

 private:
  template <class T>
  std::optional<T> get(const QString& k) const {
    auto it = values.find(k);
    if (it == values.end() || !std::holds_alternative<T>(it->second)) return std::nullopt;
    return std::get<T>(it->second);
  }
};

}  // namespace kx::app::test
