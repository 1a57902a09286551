#include "webxr_browser/webxr_web_view.hpp"

#include <QContextMenuEvent>
#include <QFile>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "base/log.hpp"

namespace kx::webxr {
namespace {
constexpr const char* kLog = "kelmoxr::webxr_browser::web_view";

QString qwebchannelSource() {
  static const QString source = [] {
    QFile f(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
  }();
  return source;
}

}  // namespace

QString webMessageListenerScript(const QString& name) {
  // Page side of the listener: postMessage takes texts only (anything else
  // is dropped here), app messages arrive as message events whose data is
  // the text. Messages posted before the channel is up wait for it.
  static const char* kGlue = R"JS(
(function(name) {
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, name)) return;
  var listeners = [];
  var queue = [];
  var remote = null;
  function deliver(text) {
    var ev;
    try { ev = new MessageEvent('message', {data: text}); } catch (e) { ev = {type: 'message', data: text}; }
    if (typeof bridge.onmessage === 'function') { try { bridge.onmessage(ev); } catch (e) {} }
    listeners.slice().forEach(function(fn) { try { fn(ev); } catch (e) {} });
  }
  var bridge = {
    postMessage: function(data) {
      if (typeof data !== 'string') return;
      if (remote) remote.postMessage(data); else queue.push(data);
    },
    addEventListener: function(type, fn) { if (type === 'message' && typeof fn === 'function') listeners.push(fn); },
    removeEventListener: function(type, fn) {
      var i = listeners.indexOf(fn);
      if (type === 'message' && i >= 0) listeners.splice(i, 1);
    },
    onmessage: null
  };
  Object.defineProperty(window, name, {value: bridge, writable: false, configurable: false, enumerable: false});
  var transport = (typeof qt !== 'undefined') ? qt.webChannelTransport : null;
  if (!transport) return;
  new QWebChannel(transport, function(channel) {
    remote = channel.objects[name];
    if (!remote) return;
    remote.message.connect(deliver);
    queue.splice(0).forEach(function(t) { remote.postMessage(t); });
  });
})(%1);
)JS";
  return qwebchannelSource() + QString::fromLatin1(kGlue).arg(QStringLiteral("'") + name + QStringLiteral("'"));
}

WebxrWebPage::WebxrWebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

WebxrWebPage::~WebxrWebPage() = default;

void WebxrWebPage::addWebMessageListener(
    const QString& name, std::function<void(const QString&, std::shared_ptr<WebxrReplyChannel>)> handler) {
  if (bridge_) return;
  channel_ = new QWebChannel(this);
  bridge_ = new KelmoXRBridgeObject(this);
  auto reply = std::make_shared<WebxrReplyChannel>(bridge_);
  bridge_->setHandler([handler = std::move(handler), reply](const QString& data) { handler(data, reply); });
  channel_->registerObject(name, bridge_);
  setWebChannel(channel_, QWebEngineScript::MainWorld);
  QWebEngineScript glue;
  glue.setName(QStringLiteral("kelmoxr-web-message-listener"));
  glue.setSourceCode(webMessageListenerScript(name));
  glue.setInjectionPoint(QWebEngineScript::DocumentCreation);
  glue.setRunsOnSubFrames(false);
  glue.setWorldId(QWebEngineScript::MainWorld);
  scripts().insert(glue);
}

void WebxrWebPage::addUserScripts(const QList<QWebEngineScript>& list) {
  for (const auto& s : list) scripts().insert(s);
}

bool WebxrWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
  if (!navigation_) return true;
  return navigation_(url, isMainFrame);
}

void WebxrWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                            const QString& source) {
  KX_TRACE(kLog, "console {}:{}: {}", source.toStdString(), line, message.toStdString());
}

QWebEnginePage* WebxrWebPage::createWindow(WebWindowType) {
  // Pages that open a window (target="_blank", window.open) continue in
  // the same tab.
  return this;
}

WebxrWebView::WebxrWebView(QString key, QWidget* parent) : QWebEngineView(parent), key_(std::move(key)) {}

void WebxrWebView::contextMenuEvent(QContextMenuEvent* event) {
  if (controller() && !controller()->contextMenuEnabled()) {
    event->accept();
    return;
  }
  QWebEngineView::contextMenuEvent(event);
}

}  // namespace kx::webxr
