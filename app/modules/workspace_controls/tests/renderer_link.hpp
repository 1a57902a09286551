#pragma once
// A scripted renderer connected to the control application's socket for
// the workspace controls' tests: it records every line it receives.

#include <QFile>
#include <QJsonDocument>

#include "screen_testing.hpp"

namespace kx::app::test {

class RendererLink {
 public:
  explicit RendererLink(ScreenHarness& s) : s_(s), file_(s.h.dir.path() + "/received.jsonl") {}

  /// Starts the scripted renderer and waits until it is connected.
  bool connect() {
    ScopedEnv connect("FAKE_TARVEL_CONNECT", "1"), file("FAKE_TARVEL_RECEIVED_FILE", file_.toUtf8());
    auto args = std::make_shared<NetworkProtocolConfig>(NetworkProtocolConfig::defaultConfig());
    ArDevice device{"virtual", "Virtual Device", "Virtual", 0, 0, bridge::ar_device_type::Virtual{}};
    s_.h.services->bridge.selectedDevice.set(device);  // without a device a connected renderer is stopped
    (void)s_.h.await(s_.h.services->ziVivaz.startArServer(AppFeatures::mouseControl, device, ArServerType::udp, args));
    return waitFor([&] { return s_.h.services->ziVivaz.isConnected.get(); }, std::chrono::seconds(10));
  }

  /// Every line received so far, compact JSON.
  QStringList lines() const {
    QFile f(file_);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const QByteArray& line : f.readAll().split('\n')) {
      if (line.trimmed().isEmpty()) continue;
      auto doc = QJsonDocument::fromJson(line);
      out.push_back(doc.isNull() ? QString::fromUtf8(line) : QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
    }
    return out;
  }

  /// The lines after the first `from`, once there are `count` of them.
  QStringList waitForNew(int from, int count) const {
    QStringList all;
    waitFor([&] {
      all = lines();
      return all.size() >= from + count;
    }, std::chrono::seconds(10));
    return all.mid(from);
  }

 private:
  ScreenHarness& s_;
  QString file_;
};

}  // namespace kx::app::test
