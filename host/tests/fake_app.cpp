// A stand-in for the control application, built as libkelmoxr_app.so for the
// host's end-to-end tests. It records what it receives from the host as JSON
// lines in the file named by KX_FAKE_APP_RECORD (each with its process id),
// and its behaviour is chosen by the environment:
//
//   KX_FAKE_APP_HOTKEYS   comma-separated hotkeys "keysym:<hex>:<mods>" or
//                         "usage:<hex>:<mods>", mods joined by '+' (control,
//                         shift, alt, meta); once every registered one has
//                         fired, all are unregistered
//   KX_FAKE_APP_PLAYMODE  listen on "kelmo_play_mode_input"; cancel after
//                         that many events
//   KX_FAKE_APP_FAIL      "sync", "async" or "throw": the start-up fails
//   KX_FAKE_APP_PREVENT_CLOSE  intercept closing, record it, then destroy
//   KX_FAKE_APP_URL_SCHEME     register the URL scheme and record the outcome

#include <fcntl.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "app_host/entry.hpp"
#include "app_host/host.hpp"

namespace {

namespace ah = kx::app_host;

void record(QJsonObject entry) {
  const char* path = std::getenv("KX_FAKE_APP_RECORD");
  if (!path) return;
  entry["pid"] = static_cast<qint64>(::getpid());
  QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line, so lines of two processes never mix.
  [[maybe_unused]] auto n = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
  ::close(fd);
}

QString env(const char* name) { return QString::fromLocal8Bit(std::getenv(name)); }

std::uint32_t parseModifiers(const QString& text) {
  std::uint32_t mods = 0;
  for (const QString& m : text.split('+', Qt::SkipEmptyParts)) {
    if (m == "control") mods |= ah::kModControl;
    if (m == "shift") mods |= ah::kModShift;
    if (m == "alt") mods |= ah::kModAlt;
    if (m == "meta") mods |= ah::kModMeta;
  }
  return mods;
}

void setUpHotkeys(ah::Host& host) {
  const QStringList specs = env("KX_FAKE_APP_HOTKEYS").split(',', Qt::SkipEmptyParts);
  auto fired = std::make_shared<int>(0);
  auto registered = std::make_shared<int>(0);
  for (int i = 0; i < specs.size(); ++i) {
    const QStringList parts = specs[i].split(':');
    ah::Hotkey hotkey;
    hotkey.key.kind = parts.value(0) == "usage" ? ah::HotkeyKey::Kind::HidUsage : ah::HotkeyKey::Kind::Keysym;
    hotkey.key.value = parts.value(1).toUInt(nullptr, 16);
    hotkey.modifiers = parseModifiers(parts.value(2));
    auto id = host.globalHotkeys().registerHotkey(hotkey, [&host, i, fired, registered] {
      record({{"event", "hotkey"}, {"index", i}});
      if (++*fired == *registered) {
        host.globalHotkeys().unregisterAll();
        record({{"event", "hotkeys_unregistered"}});
      }
    });
    if (id) ++*registered;
    record({{"event", "hotkey_registered"}, {"index", i}, {"ok", id.has_value()},
            {"error", id ? QString() : id.error()}});
  }
}

void setUpPlayMode(ah::Host& host) {
  const int limit = env("KX_FAKE_APP_PLAYMODE").toInt();
  if (limit <= 0) return;
  ah::EventChannel* channel = host.eventChannel(ah::kPlayModeInputChannel);
  if (!channel) return record({{"event", "no_play_mode_channel"}});
  auto count = std::make_shared<int>(0);
  channel->onListen([channel, count, limit](const QVariant& event) {
    QJsonObject value;
    const QVariantMap map = event.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
      value[it.key()] = QJsonValue::fromVariant(it.value());
      value[it.key() + "_type"] = QString::fromLatin1(it.value().metaType().name());
    }
    record({{"event", "play_mode"}, {"value", value}});
    if (++*count == limit) {
      channel->onCancel();
      record({{"event", "play_mode_cancelled"}});
    }
  });
  record({{"event", "play_mode_listening"}});
}

}  // namespace

extern "C" __attribute__((visibility("default"))) QWidget* kelmoxr_app_main(const KxAppStart* start) {
  ah::Host& host = *start->host;
  QJsonArray args, plugins;
  for (int i = 0; i < start->argc; ++i) args.append(QString::fromUtf8(start->argv[i]));
  for (ah::HostPlugin* plugin : host.plugins())
    plugins.append(QString::fromUtf8(plugin->registrationName().data(),
                                     static_cast<qsizetype>(plugin->registrationName().size())));
  record({{"event", "start"},
          {"abi", static_cast<qint64>(start->abi_version)},
          {"args", args},
          {"argv_terminated", start->argv[start->argc] == nullptr},
          {"plugins", plugins},
          {"initial_link", host.deepLinks().initialLink()},
          {"window_title", host.windowManager().window()->windowTitle()}});

  const QString fail = env("KX_FAKE_APP_FAIL");
  if (fail == "throw") throw std::runtime_error("the fake application threw");
  if (fail == "sync") {
    host.failStart(QStringLiteral("the fake application failed at once"));
    return nullptr;
  }
  if (fail == "async") {
    QTimer::singleShot(0, [&host] { host.failStart(QStringLiteral("the fake application failed later")); });
  }

  host.deepLinks().setLinkListener([](const QString& link) { record({{"event", "link"}, {"link", link}}); });
  setUpHotkeys(host);
  setUpPlayMode(host);
  if (!env("KX_FAKE_APP_PREVENT_CLOSE").isEmpty()) {
    host.windowManager().setPreventClose(true);
    host.windowManager().setCloseListener([&host] {
      record({{"event", "close_requested"}});
      host.windowManager().destroy();
    });
  }
  if (!env("KX_FAKE_APP_URL_SCHEME").isEmpty()) {
    host.deepLinks().registerUrlScheme([](ah::Outcome status) {
      record({{"event", "url_scheme"}, {"ok", status.has_value()}, {"error", status ? QString() : status.error()}});
    });
  }
  return new QLabel(QStringLiteral("fake control application"));
}
