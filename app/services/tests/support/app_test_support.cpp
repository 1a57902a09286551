#include "app_test_support.hpp"

#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

#include "app_common/logger.hpp"
#include "app_common/qt_executor.hpp"
#include "bridge/native_lib.hpp"
#include "common_qor/json/json.hpp"

namespace kx::app::test {

QString processRoot() {
  static QTemporaryDir* root = [] {
    auto* d = new QTemporaryDir(QDir::tempPath() + "/kx_app_test_XXXXXX");
    QDir(d->path()).mkpath("run");
    QFile::setPermissions(d->path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(d->path()).mkpath("cfg");
    QDir(d->path()).mkpath("docs");
    qputenv("XDG_RUNTIME_DIR", (d->path() + "/run").toUtf8());
    qputenv("XDG_CONFIG_HOME", (d->path() + "/cfg").toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (d->path() + "/docs").toUtf8());
    // The log goes to the process's documents folder.
    initLogger(d->path() + "/log");
    return d;
  }();
  return root->path();
}

bool ensureNativeLibrary(QString* error) {
  processRoot();
  static std::optional<QString> failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    auto init = bridge::NativeLib::instance().init_from_path(KX_TEST_NATIVE_LIBRARY, QtExecutor::instance());
    if (!waitFor([&] { return init.ready(); }, std::chrono::seconds(30))) failure = "the native library did not answer";
    else if (!*init.result()) failure = QString::fromStdString(bridge::to_string(init.result()->error()));
  }
  if (failure && error) *error = *failure;
  return !failure;
}

bool settle(FakeClock& clock, const std::function<bool()>& done, std::chrono::milliseconds realLimit,
            std::chrono::milliseconds virtualLimit) {
  auto deadline = std::chrono::steady_clock::now() + realLimit;
  auto virtualEnd = clock.elapsed() + virtualLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (done()) return true;
    if (ExternalWaits::count() > 0) {
      QTest::qWait(2);
      continue;
    }
    // Events posted from other threads may be on their way; give them a turn
    // before time moves.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (done()) return true;
    if (clock.elapsed() >= virtualEnd || !clock.advanceToNext()) QTest::qWait(5);
  }
  return done();
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QTest::qWait(5);
  }
  return true;
}

// --- LogTail -------------------------------------------------------------------------

LogTail::LogTail() {
  processRoot();
  offset_ = QFileInfo(LoggerService::instance().logFilePath()).size();
}

QStringList LogTail::lines() const {
  QFile f(LoggerService::instance().logFilePath());
  if (!f.open(QIODevice::ReadOnly)) return {};
  f.seek(offset_);
  QString text = QString::fromUtf8(f.readAll());
  QStringList out = text.split('\n');
  if (!out.isEmpty() && out.back().isEmpty()) out.pop_back();
  return out;
}

bool LogTail::contains(const QString& text) const { return count(text) > 0; }

int LogTail::count(const QString& text) const {
  int n = 0;
  for (const auto& l : lines())
    if (l.contains(text)) ++n;
  return n;
}

// --- fakes ---------------------------------------------------------------------------

void FakeDialog::close() {
  if (closed_) return;
  closed_ = true;
  done_.complete(std::nullopt);
}

Task<void> FakeUi::presentError(QString message) {
  bars.push_back({"error", message});
  return Task<void>::ready();
}
Task<void> FakeUi::presentSuccess(QString message) {
  bars.push_back({"success", message});
  return Task<void>::ready();
}
Task<void> FakeUi::presentWarning(QString message) {
  bars.push_back({"warning", message});
  return Task<void>::ready();
}
void FakeUi::presentErrorDialog(ErrorOrText error) {
  if (const auto* t = std::get_if<QString>(&error)) errorDialogs.push_back(*t);
  else errorDialogs.push_back("Something went wrong");
}
Result<std::shared_ptr<DialogController>> FakeUi::showProgressIndicator() {
  if (!hasNavigator) return fail("Failed to presenting Indicator");
  indicators.push_back(std::make_shared<FakeDialog>());
  return std::shared_ptr<DialogController>(indicators.back());
}
void FakeUi::presentBottomSheet(QString text, std::chrono::milliseconds) { bottomSheets.push_back(text); }

QStringList FakeUi::texts(const QString& kind) const {
  QStringList out;
  for (const auto& b : bars)
    if (b.kind == kind) out.push_back(b.text);
  return out;
}

Task<void> FakeNavigation::showUpdateScreen(std::optional<AppcastItem> item) {
  updateScreens.push_back(std::move(item));
  updateScreen_.emplace();
  return updateScreen_->task();
}

void FakeNavigation::closeUpdateScreen() {
  if (!updateScreen_) return;
  auto c = *updateScreen_;
  updateScreen_.reset();
  c.complete();
}

void FakeNavigation::afterNextFrame(std::function<void()> f) {
  QTimer::singleShot(0, [f = std::move(f)] { f(); });
}

Task<Result<HttpResponse>> RecordingHttpClient::send(HttpRequest request) {
  requests.push_back(std::move(request));
  if (!answer) return Task<Result<HttpResponse>>::ready(fail("no answer"));
  return Task<Result<HttpResponse>>::ready(*answer);
}

// --- Harness ---------------------------------------------------------------------------

Harness::Harness(std::optional<QString> renderer) {
  processRoot();
  program_ = dir.path() + "/program";
  QDir().mkpath(program_ + "/binaries");
  QFile::link(renderer.value_or(KX_TEST_FAKE_TARVEL), rendererPath());
  argsFile_ = dir.path() + "/renderer_args.jsonl";
  qputenv("FAKE_TARVEL_ARGS_FILE", argsFile_.toUtf8());
  paths.executable = program_;
  paths.home = dir.path() + "/home";
  paths.cache = dir.path() + "/cache";
  paths.config = dir.path() + "/config";
  paths.data = dir.path() + "/data";
  paths.documents = dir.path() + "/documents";
}

Harness::~Harness() { shutDown(); }

AppServices& Harness::create() {
  services.reset();
  screens = std::make_unique<NativeMonitorWatcher>(clock);
  services = std::make_unique<AppServices>(
      AppPlatform{clock, runner, killer, http, paths, ui, navigation, camera, *screens, codec});
  return *services;
}

bool Harness::start() {
  QString error;
  if (!ensureNativeLibrary(&error)) {
    ADD_FAILURE() << error.toStdString();
    return false;
  }
  create();
  auto init = services->initialize();
  if (!settle([&] { return init.done(); })) return false;
  bool ok = true;
  init.then([&](Status s) {
    if (!s) {
      ADD_FAILURE() << s.error().text().toStdString();
      ok = false;
    }
  });
  // The server starts 1 s after the link is set up.
  return ok && settle([&] { return clock.elapsed() >= std::chrono::seconds(1) && ExternalWaits::count() == 0; });
}

void Harness::shutDown() {
  if (!services) return;
  auto stop = services->ziVivaz.stopZiVivazProcessIfRunning(true);
  settle([&] { return stop.done() && services->ziVivaz.liveRendererCount() == 0; });
  // Virtual displays live in the library for the whole process.
  auto removed = services->virtualDisplays._removeAllVirtualDisplays();
  settle([&] { return removed.done(); });
  services.reset();
  screens.reset();
  QCoreApplication::processEvents();
}

std::vector<QStringList> Harness::rendererRuns() const {
  std::vector<QStringList> out;
  QFile f(argsFile_);
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const auto& line : f.readAll().split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    auto v = json::from_str<json::Value>(line.toStdString());
    QStringList args;
    if (v && v->is_array())
      for (const auto& a : *v->as_array())
        if (const auto* s = a.as_string()) args.push_back(QString::fromStdString(*s));
    out.push_back(args);
  }
  return out;
}

std::vector<QStringList> Harness::waitForRendererRuns(std::size_t n) const {
  waitFor([&] { return rendererRuns().size() >= n; });
  return rendererRuns();
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
  if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
  qputenv(name, value);
}

ScopedEnv::~ScopedEnv() {
  if (old_) qputenv(name_, *old_);
  else qunsetenv(name_);
}

}  // namespace kx::app::test
