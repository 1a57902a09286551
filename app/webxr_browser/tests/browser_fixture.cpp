#include "browser_fixture.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QWebEngineProfile>

namespace kx::webxr::testing {

QByteArray testPage(const QString& extraBody) {
  return QStringLiteral(R"(<!doctype html>
<html><head><title>test page</title></head>
<body style="margin:0">
<button id="enter" style="position:absolute;left:0;top:0;width:200px;height:100px">Enter VR</button>
<input id="text" style="position:absolute;left:0;top:120px;width:200px">
<canvas id="c" width="64" height="64" style="position:absolute;left:0;top:160px"></canvas>
%1
<script>
window.received = [];
window.raw = [];
window.xrErrors = [];
window.frameCount = 0;
window.selects = 0;
KelmoXRBridge.addEventListener('message', function (e) { raw.push(e.data); received.push(JSON.parse(e.data)); });
document.getElementById('enter').addEventListener('click', async function () {
  try {
    const session = await navigator.xr.requestSession('immersive-vr');
    window.xrSession = session;
    session.addEventListener('select', function () { window.selects++; });
    const gl = document.getElementById('c').getContext('webgl', {xrCompatible: true});
    await gl.makeXRCompatible();
    session.updateRenderState({baseLayer: new XRWebGLLayer(session, gl)});
    const space = await session.requestReferenceSpace('local');
    const onFrame = function (t, frame) {
      const pose = frame.getViewerPose(space);
      const o = pose.transform.orientation;
      window.lastPose = [o.x, o.y, o.z, o.w];
      window.viewCount = pose.views.length;
      const src = session.inputSources[0];
      window.controller = frame.getPose(src.targetRaySpace, space).transform.position.x;
      window.frameCount++;
      session.requestAnimationFrame(onFrame);
    };
    session.requestAnimationFrame(onFrame);
  } catch (e) { xrErrors.push(e.name); }
});
</script></body></html>)")
      .arg(extraBody)
      .toUtf8();
}

WebxrGlassesCallbacks FakeGlasses::callbacks() {
  WebxrGlassesCallbacks c;
  c.startGlassesServer = [this](WebxrPoseCallback cb, std::function<void(std::optional<QString>)> done) {
    ++starts;
    if (failStart) {
      done(QStringLiteral("port in use"));
      return;
    }
    onPose = std::move(cb);
    running = true;
    done(std::nullopt);
  };
  c.stopGlassesServer = [this](std::function<void()> done) {
    ++stops;
    running = false;
    onPose = nullptr;
    if (done) done();
  };
  c.showConnectingBanner = [this] { return banner; };
  c.showActiveDot = [this] { return activeDot; };
  c.serverRunning = [this] { return running; };
  c.connectingBannerText = [] { return QStringLiteral("Waiting for glasses connection"); };
  c.connectionChanged = &counter;
  return c;
}

void BrowserFixture::SetUp() {
  ASSERT_TRUE(server.start());
  server.route("/", testPage());
  server.route("/other", testPage());
  storage = std::make_unique<AppSettingsWebxrBrowserStorage>(store, clock);
  WebxrBrowserConfig config;
  config.glassesCallbacks = glasses.callbacks();
  config.controllerCallbacks.enabled = controllerEnabled;
  config.controllerCallbacks.events = [this](auto onEvent, auto onError) {
    return PlayModeInput::events(channel, onEvent, onError);
  };
  config.storage = storage.get();
  config.ui = &ui;
  config.clock = &clock;
  config.pointerLock = &pointerLock;
  config.urlLauncher = &launcher;
  config.presentationHost = &presentation;
  config.title = QStringLiteral("Kelmo WebXR");
  config.homePageUrl = server.url("/");
  config.searchUrlPrefix = server.url("/search?q=");
  browser = std::make_unique<WebxrBrowser>(std::move(config));
  browser->resize(1000, 700);
  browser->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(browser.get()));
}

void BrowserFixture::TearDown() { browser.reset(); }

QVariant BrowserFixture::eval(const QString& script, const QString& tabId) {
  WebxrWebView* view = browser->webViewOf(tabId.isEmpty() ? browser->activeTabId() : tabId);
  if (!view) return {};
  bool done = false;
  QVariant result;
  view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  if (!QTest::qWaitFor([&] { return done; }, 20000)) ADD_FAILURE() << "script did not answer: " << script.toStdString();
  return result;
}

void BrowserFixture::waitForBridge(const QString& tabId) {
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto& tabs = browser->tabs();
        auto it = std::find_if(tabs.begin(), tabs.end(), [&](const WebxrTab& t) { return t.id == tabId; });
        return it != tabs.end() && it->bridgeReady;
      },
      30000))
      << "tab " << tabId.toStdString() << " never announced itself";
  // The page has the answer too.
  ASSERT_TRUE(QTest::qWaitFor([&] { return receivedTypes(tabId).contains("bridgeconnected"); }, 20000));
}

QStringList BrowserFixture::receivedTypes(const QString& tabId) {
  const QVariant v = eval(QStringLiteral("(window.received || []).map(function (m) { return m.type; })"), tabId);
  return v.toStringList();
}

void BrowserFixture::clickPage(QPoint pos, const QString& tabId) {
  WebxrWebView* view = browser->webViewOf(tabId.isEmpty() ? browser->activeTabId() : tabId);
  ASSERT_TRUE(view);
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, pos);
}

void BrowserFixture::enterSession() {
  clickPage(QPoint(100, 50));
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser->sessionActive(); }, 20000))
      << eval("JSON.stringify(window.xrErrors)").toString().toStdString();
}

void BrowserFixture::advance(std::chrono::milliseconds ms) {
  clock.advance(ms);
  QCoreApplication::processEvents();
}

}  // namespace kx::webxr::testing
