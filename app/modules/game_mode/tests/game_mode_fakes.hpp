#pragma once
// Fakes of the screens' services (pages and dialogs, folders, the renderer
// link, the IMU store), a download dialog over HTTP and a loopback release
// server.

#include <httplib.h>

#include <array>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "fakes.hpp"
#include "game_mode/connection_state.hpp"
#include "game_mode/gaming_mode_state.hpp"
#include "game_mode/vrto3d_config_page_state.hpp"

namespace kx::game_mode::testing {

/// The pages and dialogs: records them; questions get `confirmAnswer`, and
/// dialogs whose key is in `hidden` are not shown.
class FakeNavigator final : public GameModeNavigator {
 public:
  struct Dialog {
    QString title, message, dismissalKey, confirmText;
    std::function<void()> confirmAction;
    QStringList extraButtons;
  };
  app::Task<void> presentInformationalDialog(QString title, QString message, QString dialogKey, QString confirmText,
                                             std::function<void()> onConfirm, QStringList closeButtons) override {
    if (!hidden.count(dialogKey)) dialogs.push_back({title, message, dialogKey, confirmText, onConfirm, closeButtons});
    return app::Task<void>::ready();
  }
  app::Task<bool> confirm(QString title, QString text, QString cancelText, QString confirmText) override {
    questions.push_back({title, text, cancelText, confirmText});
    return app::Task<bool>::ready(confirmAnswer);
  }
  std::vector<Dialog> dialogs;
  std::vector<std::array<QString, 4>> questions;
  bool confirmAnswer = true;
  std::set<QString> hidden;

  void openConnection(const kx::bridge::ArDevice&, const ConnectionRequest& request) override {
    connections.push_back(request);
  }
  app::Task<std::optional<kx::bridge::RenderingWindow>> pushMonitorSelection(kx::bridge::ArDevice,
                                                                            std::optional<QString> title) override {
    monitorSelections.push_back(title);
    if (onMonitorSelection) onMonitorSelection();
    return app::Task<std::optional<kx::bridge::RenderingWindow>>::ready(std::nullopt);
  }
  void pushVrTo3dConfigPage(const kx::bridge::ArDevice&, const NetworkProtocolConfig& config,
                            std::function<void(const NetworkProtocolConfig&)> onSave,
                            std::function<void()> closed) override {
    configPages.push_back(config);
    pageSave = std::move(onSave);
    pageClosed = std::move(closed);
  }
  std::vector<ConnectionRequest> connections;
  std::vector<std::optional<QString>> monitorSelections;
  std::function<void()> onMonitorSelection;
  std::vector<NetworkProtocolConfig> configPages;
  std::function<void(const NetworkProtocolConfig&)> pageSave;
  std::function<void()> pageClosed;

  using DownloadAnswer = app::Result<std::optional<DownloadResult>>;
  app::Task<DownloadAnswer> download(std::vector<DownloadItem> items) override {
    if (downloads) return downloads(std::move(items));
    return app::Task<DownloadAnswer>::ready(std::optional<DownloadResult>());
  }
  /// Answers the download dialog; none: it is cancelled.
  std::function<app::Task<DownloadAnswer>(std::vector<DownloadItem>)> downloads;
};

/// The application's file service over a runner that only records: the
/// folders it showed.
struct RecordingFiles {
  std::vector<QString> opened() const {
    std::vector<QString> out;
    for (const auto& c : runner.calls)
      if (c.program == "xdg-open" && !c.arguments.isEmpty()) out.push_back(c.arguments.front());
    return out;
  }
  kx::app::FixedPlatformPaths paths;
  kx::app::test::ScriptedRunner runner;
  FakeUi ui;
  kx::app::FileService service{paths, runner, ui};
};


/// The download dialog: takes item `choice` (or cancels), reuses an existing
/// file of that name in the save folder that matches the item's digest, else
/// downloads it over HTTP, checks it against the digest and writes it there,
/// as the dialog does.
class HttpDownloader final {
 public:
  static bool matches(const QByteArray& bytes, const std::optional<QString>& sha256) {
    return !sha256 ||
           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() == sha256->toLower().toLatin1();
  }
  using Answer = app::Result<std::optional<DownloadResult>>;
  app::Task<Answer> download(std::vector<DownloadItem> items) {
    offered = items;
    if (!choice) return app::Task<Answer>::ready(std::optional<DownloadResult>());
    const int index = *choice;
    const DownloadItem item = items.at(static_cast<std::size_t>(index));
    const QString path = QDir(item.saveFolder).filePath(item.fileName);
    if (QFile::exists(path)) {
      QFile f(path);
      f.open(QIODevice::ReadOnly);
      const QByteArray bytes = f.readAll();
      if (matches(bytes, item.sha256)) {
        ++reused;
        return app::Task<Answer>::ready(std::optional<DownloadResult>(DownloadResult{index, bytes}));
      }
    }
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(item.url)));
    const std::optional<QString> sha256 = item.sha256;
    app::Completer<Answer> done;
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, path, index, sha256, done]() mutable {
      reply->deleteLater();
      if (reply->error() != QNetworkReply::NoError) return done.complete(app::fail(reply->errorString()));
      const QByteArray bytes = reply->readAll();
      if (!matches(bytes, sha256))
        return done.complete(app::fail(QStringLiteral("The downloaded file does not match its checksum")));
      QDir().mkpath(QFileInfo(path).path());
      QFile f(path);
      f.open(QIODevice::WriteOnly);
      f.write(bytes);
      f.close();
      done.complete(std::optional<DownloadResult>(DownloadResult{index, bytes}));
    });
    return done.task();
  }
  std::optional<int> choice = 0;
  std::vector<DownloadItem> offered;
  int reused = 0;
  QNetworkAccessManager network;
};

/// A loopback HTTP server for the release list and the driver archives.
class ReleaseServer {
 public:
  ReleaseServer() {
    server_.Get("/repos/owner/VRto3D/releases", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      requests_.push_back(req.has_header("If-None-Match") ? req.get_header_value("If-None-Match") : "-");
      if (req.get_param_value("per_page") != "5") res.status = 400;
      else responder_(req, res);
    });
    server_.Get(R"(/download/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      auto it = files_.find(req.matches[1]);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/zip");
    });
    // One request per connection, so that stopping never waits on an idle client.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a server that runs: wait for it to.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ReleaseServer() {
    server_.stop();
    thread_.join();
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  QString fileUrl(const std::string& name) const { return base() + "/download/" + QString::fromStdString(name); }

  void respond(std::function<void(const httplib::Request&, httplib::Response&)> f) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(f);
  }
  /// Answers 200 with `body` and the ETag, or 304 when the client sends that ETag.
  void serveList(std::string body, std::string etag) {
    respond([body, etag](const httplib::Request& req, httplib::Response& res) {
      if (req.has_header("If-None-Match") && req.get_header_value("If-None-Match") == etag) {
        res.status = 304;
        return;
      }
      res.set_header("ETag", etag);
      res.set_content(body, "application/json");
    });
  }
  void serveFile(const std::string& name, const QByteArray& bytes) {
    std::lock_guard lock(mutex_);
    files_[name] = bytes.toStdString();
  }
  /// The If-None-Match header of each list request ("-" when absent).
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::function<void(const httplib::Request&, httplib::Response&)> responder_;  // guarded by mutex_
  std::map<std::string, std::string> files_;                                   // guarded by mutex_
  std::vector<std::string> requests_;                                          // guarded by mutex_
};

/// The renderer: records the command lines it is started with and the
/// messages sent to it; stopping it drops the link.
class FakeLink final : public RendererLink {
 public:
  app::Task<app::Status> startArServer(AppFeatures feature, kx::bridge::ArDevice, ArServerType type,
                                       ArServerArgs args) override {
    starts.push_back(serverCommandLine(type, args));
    features.push_back(feature);
    return app::Task<app::Status>::ready(startResult);
  }
  void stopZiVivazProcessIfRunning() override {
    ++stops;
    setConnected(false);
  }
  void sendMessageToZiVivaz(const kx::bridge::ServerMessage& message) override { sent.push_back(message); }
  bool isConnected() const override { return connected; }
  bool isStarting() const override { return starting; }
  void setConnected(bool up) {
    if (connected == up) return;
    connected = up;
    emit connectedChanged(up);
  }

  bool connected = false;
  bool starting = false;
  app::Status startResult = {};
  int stops = 0;
  std::vector<QStringList> starts;
  std::vector<AppFeatures> features;
  std::vector<kx::bridge::ServerMessage> sent;
};

/// The IMU configuration, held in memory; reads and saves can be made to fail.
class FakeImu final : public ImuConfigStore {
 public:
  app::Task<app::Result<kx::bridge::ImuConfig>> getConfigValue() override {
    ++reads;
    using Answer = app::Result<kx::bridge::ImuConfig>;
    if (readError) return app::Task<Answer>::ready(app::fail(*readError));
    return app::Task<Answer>::ready(stored);
  }
  app::Task<app::Status> saveConfigValue(kx::bridge::ImuConfig config) override {
    if (saveError) return app::Task<app::Status>::ready(app::fail(*saveError));
    stored = config;
    ++saves;
    return app::Task<app::Status>::ready({});
  }
  app::Task<app::Status> revertToDefaultConfig() override {
    stored = kx::bridge::ImuConfig{};
    return app::Task<app::Status>::ready({});
  }
  kx::bridge::ImuConfig stored;
  int reads = 0, saves = 0;
  std::optional<QString> readError, saveError;
};

}  // namespace kx::game_mode::testing
