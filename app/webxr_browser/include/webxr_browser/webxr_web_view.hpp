#pragma once
// The embedded web view of one browser tab over Qt WebEngine: the view
// widget (`WebxrWebView`), its page (`WebxrWebPage`, the tab's controller)
// and the page-message listener `KelmoXRBridge` over QWebChannel.
//
// The listener's script object exists only in the top-level document:
// QWebChannel's transport is installed in the main frame alone, and the
// script that defines `window.KelmoXRBridge` runs there only. Messages are
// texts both ways.
//
// Thread: the UI thread only.

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>

class QWebChannel;
class QWebEngineProfile;
class QWebEngineScript;

namespace kx::webxr {

/// The object the page reaches as `KelmoXRBridge`. Only postMessage and the
/// signal message are visible to the page.
class KelmoXRBridgeObject final : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const QString& data)>;
  explicit KelmoXRBridgeObject(QObject* parent = nullptr) : QObject(parent) {}
  void setHandler(Handler h) { handler_ = std::move(h); }

 public slots:
  /// A page-to-app message.
  void postMessage(const QString& data) {
    if (handler_) handler_(data);
  }

 signals:
  /// An app-to-page message.
  void message(const QString& data);

 private:
  Handler handler_;
};

/// The reply channel of a page message: posts app-to-page texts to the page
/// that holds the listener.
class WebxrReplyChannel {
 public:
  explicit WebxrReplyChannel(KelmoXRBridgeObject* bridge) : bridge_(bridge) {}
  /// False when the page is gone.
  bool post(const QString& text) {
    if (!bridge_) return false;
    emit bridge_->message(text);
    return true;
  }
  bool alive() const { return !bridge_.isNull(); }
  const KelmoXRBridgeObject* bridge() const { return bridge_; }

 private:
  QPointer<KelmoXRBridgeObject> bridge_;
};

class WebxrWebPage final : public QWebEnginePage {
  Q_OBJECT
 public:
  /// Decides on a navigation: true lets it happen.
  using NavigationHandler = std::function<bool(const QUrl& url, bool isMainFrame)>;

  WebxrWebPage(QWebEngineProfile* profile, QObject* parent);
  ~WebxrWebPage() override;

  void setNavigationHandler(NavigationHandler h) { navigation_ = std::move(h); }

  /// Registers the page-message listener: the page then has a script object
  /// `name` with postMessage(text) and message events; each page message
  /// reaches `handler` with the reply channel of the page.
  void addWebMessageListener(const QString& name,
                             std::function<void(const QString& data, std::shared_ptr<WebxrReplyChannel>)> handler);
  bool hasWebMessageListener() const { return !bridge_.isNull(); }

  /// Adds user scripts (kept over the page's life).
  void addUserScripts(const QList<QWebEngineScript>& scripts);
  /// The context menu of the view, switched by play mode.
  void setContextMenuEnabled(bool enabled) { contextMenuEnabled_ = enabled; }
  bool contextMenuEnabled() const { return contextMenuEnabled_; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  NavigationHandler navigation_;
  QWebChannel* channel_ = nullptr;
  QPointer<KelmoXRBridgeObject> bridge_;  // a page could ask for its deletion
  bool contextMenuEnabled_ = true;
};

/// The view of one tab; keeps its widget for the tab's life while its page
/// (the controller) may be replaced (incognito switch).
class WebxrWebView final : public QWebEngineView {
  Q_OBJECT
 public:
  WebxrWebView(QString key, QWidget* parent = nullptr);
  const QString& key() const { return key_; }
  WebxrWebPage* controller() const { return static_cast<WebxrWebPage*>(page()); }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QString key_;
};

/// The script that defines the listener object `name` over QWebChannel.
QString webMessageListenerScript(const QString& name);

}  // namespace kx::webxr
