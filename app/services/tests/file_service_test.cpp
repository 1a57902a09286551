// Files and paths: the renderer and its companions, the Steam and VRto3D
// folders, opening folders, the udev rules and the macOS permission reset.

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "app_common/logger.hpp"
#include "app_test_support.hpp"

namespace kx::app {
namespace {

using namespace test;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.executable = dir.path() + "/program";
    paths.home = dir.path() + "/home";
    paths.cache = dir.path() + "/cache";
    paths.data = dir.path() + "/data";
    paths.documents = dir.path() + "/Documents";
    files.init();
  }
  void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }

  QTemporaryDir dir;
  FixedPlatformPaths paths;
  ScriptedRunner runner;
  FakeUi ui;
  FileService files{paths, runner, ui};
};

TEST_F(Files, CompanionFilesLieBesideTheProgram) {
  QString p = paths.executable;
  EXPECT_EQ(files.windowsDllFolderPath(), p + "/binaries");
  EXPECT_EQ(files.ziVivazBinary(), p + "/binaries/tarvel");
  EXPECT_EQ(files.rendererAssetsFolder(), p + "/binaries/zivivaz_assets");
  EXPECT_EQ(files.glassesSdkLibraryPath(), p + "/binaries/libglasses.so");
  EXPECT_EQ(files.ziVivazAssetsPath(), dir.path() + "/cache/kelmoxr/assets");
  EXPECT_EQ(files.linuxPackageFile("70-kelmoxr-drivers.rules"), p + "/lib/70-kelmoxr-drivers.rules");
  EXPECT_EQ(files.virtualGamepadDriverPath(), p + "/virtual_gamepad_driver/vigembus_installer");
  EXPECT_EQ(ZembraSdk::sdkPath(p, "/opt/sdk"), "/opt/sdk/libglasses.so");
  // The renderer finds the glasses library's companions through its
  // inherited search path; the folder goes first, once.
  ScopedEnv old("LD_LIBRARY_PATH", "/usr/local/lib");
  ZembraSdk::_addDllDirectory(p + "/binaries");
  ZembraSdk::_addDllDirectory(p + "/binaries");
  EXPECT_EQ(qgetenv("LD_LIBRARY_PATH"), QFile::encodeName(p + "/binaries") + ":/usr/local/lib");
}

TEST_F(Files, OpeningAFolderCreatesItFirst) {
  QString folder = dir.path() + "/new/folder";
  ASSERT_TRUE(files.openFolder(folder).done());
  EXPECT_TRUE(QDir(folder).exists());
  ASSERT_EQ(runner.calls.size(), 1u);
  EXPECT_EQ(runner.calls[0].program, "xdg-open");
  EXPECT_EQ(runner.calls[0].arguments, QStringList{folder});
  EXPECT_TRUE(ui.bars.empty());
  runner.answer = [](const ScriptedRunner::Call&) -> Result<ProcessOutput> { return ProcessOutput{4, {}, {}}; };
  ASSERT_TRUE(files.openFolder(folder).done());
  EXPECT_EQ(ui.texts("error"), QStringList{"Failed to open folder: " + folder});
}

/// Runs nothing: every run waits until the test ends it.
class HeldRunner final : public ProcessRunner {
 public:
  Task<Result<std::shared_ptr<ChildProcess>>> start(const QString&, const QStringList&, const QString&) override {
    return Task<Result<std::shared_ptr<ChildProcess>>>::ready(fail("not scripted"));
  }
  Task<Result<ProcessOutput>> run(const QString&, const QStringList&) override {
    runs.emplace_back();
    return runs.back().task();
  }
  std::vector<Completer<Result<ProcessOutput>>> runs;
};

// The file browser may end long after the folder was asked for: when the
// service (or the whole application) is gone by then, nothing of it is
// touched, and no message is shown.
TEST_F(Files, AFileBrowserThatEndsAfterTheServiceIsGone) {
  HeldRunner held;
  auto service = std::make_unique<FileService>(paths, held, ui);
  service->init();
  auto opening = service->openFolder(dir.path() + "/assets");
  ASSERT_EQ(held.runs.size(), 1u);
  EXPECT_FALSE(opening.done());
  service.reset();
  held.runs[0].complete(ProcessOutput{4, {}, {}});
  EXPECT_TRUE(opening.done());
  EXPECT_TRUE(ui.bars.empty());
}

TEST_F(Files, UdevRules) {
  paths.executable = dir.path() + "/my program's dir";
  files.init();
  LinuxRuleManager rules(files, runner);
  QString command = rules.manualRulesInstallCommand();
  EXPECT_EQ(command, "sudo cp '" + dir.path() + "/my program'\\''s dir/lib/70-kelmoxr-drivers.rules'" +
                         " /etc/udev/rules.d/70-kelmoxr-drivers.rules &&\nsudo udevadm control --reload-rules &&\n"
                         "sudo udevadm trigger\n");

  // The quoted path survives a real shell.
  write(paths.executable + "/lib/70-kelmoxr-drivers.rules", "rules");
  QString shown = command.section(' ', 2, -1).section(" /etc/", 0, 0);
  QProcess sh;
  sh.start("sh", {"-c", "cat " + shown});
  ASSERT_TRUE(sh.waitForFinished());
  EXPECT_EQ(sh.readAllStandardOutput(), "rules");

  runner.answer = [](const ScriptedRunner::Call& c) -> Result<ProcessOutput> {
    return ProcessOutput{c.program == "which" ? 1 : 0, "/usr/bin/pkexec\n", {}};
  };
  auto has = rules.hasPkexec();
  ASSERT_TRUE(has.done());
  EXPECT_FALSE(*has.peek());
  auto installed = rules.installRules();
  ASSERT_TRUE(installed.done());
  EXPECT_TRUE(*installed.peek());
  EXPECT_EQ(runner.calls.back().program, "pkexec");
  EXPECT_EQ(runner.calls.back().arguments,
            (QStringList{"/usr/bin/install", "-m", "0644", "-T", paths.executable + "/lib/70-kelmoxr-drivers.rules",
                         "/etc/udev/rules.d/70-kelmoxr-drivers.rules"}));

  // Without the application's copy nothing is run.
  QFile::remove(paths.executable + "/lib/70-kelmoxr-drivers.rules");
  auto calls = runner.calls.size();
  auto missing = rules.installRules();
  ASSERT_TRUE(missing.done());
  EXPECT_FALSE(*missing.peek());
  EXPECT_EQ(runner.calls.size(), calls);
}

TEST_F(Files, MacPermissionReset) {
  AppService app;
  LogTail log;
  ASSERT_TRUE(revokeMacPermission(bridge::MacPermission::screenCapture, runner, app).done());
  EXPECT_EQ(runner.calls.back().program, "tccutil");
  EXPECT_EQ(runner.calls.back().arguments, (QStringList{"reset", "ScreenCapture", app.packageName()}));
  EXPECT_TRUE(log.contains("Revoked ScreenCapture permission: "));
}

}  // namespace
}  // namespace kx::app
