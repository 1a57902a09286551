// The desktop host program: keeps the product to one instance, opens the
// main window "KelmoXR", registers the host plugins, opens the play-mode
// channel and runs the control application inside the window.
//
// Exit codes: 0 after a normal end or a hand-over to the running instance;
// 1 when a start-up step fails (reported on standard error).

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "app_host/entry.hpp"
#include "app_loader.hpp"
#include "base/log.hpp"
#include "close_signals.hpp"
#include "command_line.hpp"
#include "deep_links.hpp"
#include "host_facilities.hpp"
#include "host_window.hpp"
#include "single_instance.hpp"

namespace {

using namespace kx::host;
constexpr std::string_view kLog = "kelmoxr";
/// How long a launch waits for the running instance to take it over.
constexpr std::chrono::seconds kHandoverTimeout{5};

int failStartUp(std::string_view what) {
  KX_ERROR(kLog, "KelmoXR could not start: {}", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  kx::log::init_from_env("warn");
  // Every argument belongs to the control application; it reaches the entry
  // point and is handed over from here, so it must live as long as the
  // process.
  static const std::vector<std::string> args = commandLineArguments(argc, argv);

  // Qt WebEngine inside the application needs this before QApplication.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Qt sees no arguments, so none of the application's is taken as one of
  // Qt's options.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication qtApp(qtArgc, qtArgv);
  QApplication::setApplicationName(QStringLiteral("kelmoxr"));
  QGuiApplication::setDesktopFileName(QStringLiteral("kelmoxr"));
  QApplication::setQuitOnLastWindowClosed(false);
  CloseSignals closeSignals;

  auto paths = instancePaths();
  if (!paths) return failStartUp(paths.error());
  auto claim = claimInstance(*paths, args, kHandoverTimeout);
  if (!claim) return failStartUp(claim.error());
  if (claim->handedOver) {
    KX_INFO(kLog, "handed the launch over to the running instance");
    return 0;
  }
  auto server = InstanceServer::listen(paths->socket);
  if (!server) return failStartUp(server.error());

  HostWindow window;
  HostFacilities host(window, QString::fromStdString(findDeepLink(args)), QCoreApplication::applicationFilePath());
  QObject::connect(server->get(), &InstanceServer::handedOver, &window, [&](const QStringList& handed) {
    std::vector<std::string> handedArgs;
    for (const QString& a : handed) handedArgs.push_back(a.toStdString());
    host.hostDeepLinks().deliver(QString::fromStdString(findDeepLink(handedArgs)));
    window.restoreAndRaise();
  });

  auto app = loadApp(QCoreApplication::applicationDirPath().toStdString());
  if (!app) return failStartUp(app.error());
  static std::vector<const char*> appArgv;
  for (const auto& a : args) appArgv.push_back(a.c_str());
  appArgv.push_back(nullptr);
  const KxAppStart start{kx::app_host::kAbiVersion, static_cast<int>(args.size()), appArgv.data(), &host};
  QWidget* root = nullptr;
  try {
    root = app->main(&start);
  } catch (const std::exception& e) {
    host.failStart(QString::fromUtf8(e.what()));
  } catch (...) {
    host.failStart(QStringLiteral("the application's entry point failed"));
  }
  if (root) host.windowManager().setRoot(root);

  // SIGTERM, SIGINT and SIGHUP close the window as the user would: the
  // application stops its renderer and removes its virtual displays before
  // the program ends. Another one while that runs ends the program at once.
  // (Caught from here on; they wait in the pipe until the event loop runs.)
  bool closing = false;
  QObject::connect(&closeSignals, &CloseSignals::received, &window, [&](int signal) {
    if (closing) {
      KX_WARN(kLog, "signal {} while closing: ending now", signal);
      QCoreApplication::exit(128 + signal);
      return;
    }
    KX_INFO(kLog, "signal {}: closing", signal);
    closing = true;
    window.close();
  });

  // The window appears with the first pass of the event loop when the
  // application gave its view at once, unless the start has failed by then;
  // an application that attaches its view later shows the window itself.
  QTimer::singleShot(0, &window, [&] {
    if (root && !host.startFailed()) window.show();
  });
  const int code = QApplication::exec();

  // The application's view goes first, then the desktop grabs; no callback
  // reaches the application after this.
  delete window.takeCentralWidget();
  host.shutDown();
  return code;
}
