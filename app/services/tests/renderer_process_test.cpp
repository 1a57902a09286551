// The renderer process: start, output, exit of the current and of an older
// renderer, stop, a renderer left over from an earlier run, and messages.

#include <signal.h>
#include <unistd.h>

#include <QProcess>

#include <gtest/gtest.h>

#include "app_common/logger.hpp"
#include "app_test_support.hpp"

namespace kx::app {
namespace {

using namespace test;
namespace dt = bridge::ar_device_type;

bool processAlive(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

class RendererProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(h.start());
    h.services->storage.setGpuBackendPreference(GpuBackendPreference::Dx12);
  }
  ZiVivazService& z() { return h.services->ziVivaz; }
  bool startServer() {
    auto args = std::make_shared<NetworkProtocolConfig>(NetworkProtocolConfig::defaultConfig());
    ArDevice device{"virtual", "Virtual Device", "Virtual", 0, 0, dt::Virtual{}};
    return h.await(z().startArServer(AppFeatures::mouseControl, device, ArServerType::udp, args));
  }

  Harness h;
};

TEST_F(RendererProcess, StartLogsOutputAndKeepsTheProcessId) {
  LogTail log;
  ASSERT_TRUE(startServer());
  ASSERT_TRUE(z().currentRendererPid());
  qint64 pid = *z().currentRendererPid();
  EXPECT_TRUE(z().isStarting.get());
  EXPECT_EQ(h.services->storage.rendererProcessId(), pid);
  EXPECT_TRUE(log.contains("ZiVivazProcess id: " + QString::number(pid)));
  EXPECT_TRUE(log.contains("Starting ZiVivaz with [--connect-ui, --zivivaz-assets, "));
  ASSERT_TRUE(waitFor([&] { return log.contains("Stdout fake renderer " + QString::number(pid)); }));

  // The renderer ends on its own: the state goes back to "no renderer".
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  ASSERT_TRUE(waitFor([&] { return log.contains("ZiVivazExitCode: -15"); }));
  EXPECT_FALSE(z().isStarting.get());
  EXPECT_FALSE(z().currentRendererPid());
  EXPECT_FALSE(h.services->storage.rendererProcessId());
}

TEST_F(RendererProcess, AnOlderRenderersExitIsIgnored) {
  LogTail log;
  ASSERT_TRUE(startServer());
  qint64 first = *z().currentRendererPid();
  ASSERT_TRUE(startServer());  // stops the first one
  qint64 second = *z().currentRendererPid();
  ASSERT_NE(first, second);
  // The old renderer's exit comes while the new one is being started or
  // after; either way it is not the current renderer's.
  ASSERT_TRUE(waitFor([&] {
    return log.contains("Ignoring ZiVivazExitCode from stale process " + QString::number(first) + " (current ");
  }));
  EXPECT_FALSE(processAlive(first));
  // The flags follow the second renderer only.
  EXPECT_TRUE(z().isStarting.get());
  EXPECT_EQ(h.services->storage.rendererProcessId(), second);
  EXPECT_EQ(log.count("ZiVivazExitCode: "), 0);

  // Stopping without a UI reset leaves the flags; the exit is ignored too.
  auto stop = z().stopZiVivazProcessIfRunning(false);
  ASSERT_TRUE(h.settle([&] { return stop.done() && z().liveRendererCount() == 0; }));
  EXPECT_TRUE(z().isStarting.get());
  EXPECT_TRUE(log.contains("Ignoring ZiVivazExitCode from stale process " + QString::number(second) + " (current null)"));
  EXPECT_FALSE(h.services->storage.rendererProcessId());
}

TEST_F(RendererProcess, OutputIsLoggedAsUtf8LinesWithoutBlankOnes) {
  // Written a byte at a time, so a character may arrive in two pieces.
  ScopedEnv stdoutText("FAKE_TARVEL_STDOUT", "Display 1920\u00d71080 @ 60 Hz\r\nsecond line\nno line break at the end");
  ScopedEnv stderrText("FAKE_TARVEL_STDERR", "first\n\u2699 second\n");
  LogTail log;
  ASSERT_TRUE(startServer());
  const qint64 pid = *z().currentRendererPid();
  ASSERT_TRUE(waitFor([&] { return log.contains("StdErr: \u2699 second"); }));
  ::kill(static_cast<pid_t>(pid), SIGTERM);
  ASSERT_TRUE(waitFor([&] { return log.contains("ZiVivazExitCode: -15"); }));
  // Each stream in its order (the two arrive independently).
  QStringList out, err;
  int blank = 0;
  for (const auto& line : log.lines()) {
    if (const auto at = line.indexOf(" Stdout "); at >= 0) out << line.mid(at + 8);
    else if (const auto e = line.indexOf(" StdErr: "); e >= 0) err << line.mid(e + 9);
    else if (line.trimmed().isEmpty()) ++blank;
  }
  EXPECT_EQ(out, (QStringList{"fake renderer " + QString::number(pid), "Display 1920\u00d71080 @ 60 Hz", "second line",
                              "no line break at the end"}));
  EXPECT_EQ(err, (QStringList{"first", "\u2699 second"}));
  EXPECT_EQ(blank, 0);
}

TEST_F(RendererProcess, TheRendererGetsOnlyTheStandardStreams) {
  // A descriptor of this process that is inherited unless the start
  // prevents it (libraries open such, a web engine's sockets for one).
  const int leaked = ::dup(STDERR_FILENO);
  ASSERT_GE(leaked, 3);
  ScopedEnv report("FAKE_TARVEL_DESCRIPTORS", "1");
  LogTail log;
  ASSERT_TRUE(startServer());
  ASSERT_TRUE(waitFor([&] { return log.contains("Stdout open descriptors:"); }));
  ::close(leaked);
  QString reported;
  for (const auto& line : log.lines())
    if (line.contains("Stdout open descriptors:")) reported = line.mid(line.indexOf("open descriptors:"));
  EXPECT_EQ(reported, "open descriptors: 0 1 2") << "descriptor " << leaked << " was inherited";
}

TEST_F(RendererProcess, CrashReportOnStandardErrorOpensTheErrorDialog) {
  const QByteArray panic = "\nthread 'main' (1) panicked at src/main.rs:1:1:\nboom\n";
  {
    ScopedEnv err("FAKE_TARVEL_STDERR", "just a warning\n");
    LogTail log;
    ASSERT_TRUE(startServer());
    ASSERT_TRUE(waitFor([&] { return log.contains("StdErr: just a warning"); }));
    EXPECT_TRUE(h.ui.errorDialogs.isEmpty());
  }
  ScopedEnv err("FAKE_TARVEL_STDERR", panic);
  ASSERT_TRUE(startServer());
  ASSERT_TRUE(waitFor([&] { return !h.ui.errorDialogs.isEmpty(); }));
  EXPECT_TRUE(h.ui.errorDialogs.front().contains("panicked at src/main.rs:1:1:"));
}

TEST_F(RendererProcess, MissingRendererIsReported) {
  QFile::remove(h.rendererPath());
  ASSERT_TRUE(startServer());
  EXPECT_EQ(h.ui.texts("error"), QStringList{"File does not exist: " + h.rendererPath()});
  EXPECT_FALSE(z().isStarting.get());
  EXPECT_EQ(z().liveRendererCount(), 0u);
}

TEST_F(RendererProcess, StaleRendererFromAnEarlierRunIsKilledAtStartUp) {
  // A renderer and an unrelated program left with their ids in the settings.
  QProcess renderer, other;
  renderer.start(h.rendererPath(), {});
  other.start("sleep", {"60"});
  ASSERT_TRUE(renderer.waitForStarted() && other.waitForStarted());

  struct Case {
    std::optional<qint64> stored;
    bool killed;
  };
  const Case cases[] = {{renderer.processId(), true}, {other.processId(), false}, {999999999, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.stored);
    h.shutDown();
    h.create();
    ASSERT_TRUE(h.services->storage.init());
    h.services->storage.setRendererProcessId(c.stored);
    ASSERT_TRUE(h.services->storage.store().flush());
    LogTail log;
    ASSERT_TRUE(h.start());  // start-up stops a left-over renderer
    ASSERT_TRUE(h.settle([&] { return log.contains("Killing stale ZiVivaz process: " + QString::number(*c.stored)); }));
    EXPECT_FALSE(h.services->storage.rendererProcessId());
    if (c.killed) {
      EXPECT_TRUE(renderer.state() == QProcess::NotRunning || renderer.waitForFinished(10000));
    }
  }
  EXPECT_EQ(other.state(), QProcess::Running);
  other.kill();
  other.waitForFinished();
}

TEST_F(RendererProcess, AStopWaitingAfterKillingAStaleRendererGoesWithTheClock) {
  // An id that does not run the renderer: nothing is killed, the stop
  // still waits before it goes on.
  h.services->storage.setRendererProcessId(static_cast<qint64>(::getpid()));
  AwaitProbe stop(z().stopZiVivazProcessIfRunning(false));
  EXPECT_FALSE(stop.frameGone());
  h.clock.dropPending();
  EXPECT_TRUE(stop.frameGone());
  EXPECT_FALSE(stop.resumed());
}

TEST_F(RendererProcess, MessagesWithoutARendererAreLoggedOnly) {
  LogTail log;
  ASSERT_TRUE(h.await(z().sendMessageToZiVivaz(bridge::server_message::ZoomOutCamera{})));
  EXPECT_TRUE(log.contains("SendServerMessageError: NativeLibError("));
  // Nothing is connected: an expected situation, logged at its level.
  EXPECT_FALSE(log.contains("[ERROR]")) << log.lines().join('\n').toStdString();
}

}  // namespace
}  // namespace kx::app
