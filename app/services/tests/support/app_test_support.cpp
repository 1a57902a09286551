#include "app_test_support.hpp"

#include <gtest/gtest.h>

#include "app_common/qt_executor.hpp"
#include "bridge/native_lib.hpp"
#include "common_qor/json/json.hpp"

namespace kx::app::test {

QString processRoot() {
  static QTemporaryDir root(QDir::tempPath() + "/kx_app_test_XXXXXX");
  static bool prepared = [] {
    QDir(root.path()).mkpath("run");
    QFile::setPermissions(root.path() + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(root.path()).mkpath("cfg");
    qputenv("XDG_RUNTIME_DIR", (root.path() + "/run").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + "/cfg").toUtf8());
    ensureTestLog();
    return true;
  }();
  (void)prepared;
  return root.path();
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

// --- Harness ---------------------------------------------------------------------------

Harness::Harness(std::optional<QString> renderer, Ui* ui, Navigation* navigation)
    : ui_(ui ? ui : &this->ui), navigation_(navigation ? navigation : &this->navigation) {
  processRoot();
  // The socket and the renderer's storage folder of this test only.
  QDir(dir.path()).mkpath("run");
  QFile::setPermissions(dir.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  runtimeDir = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", (dir.path() + "/run").toUtf8());
  configDir = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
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
      AppPlatform{clock, runner, killer, http, paths, *ui_, *navigation_, camera, *screens, codec}, desktop.host());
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

}  // namespace kx::app::test
