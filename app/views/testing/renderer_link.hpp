#pragma once
// A scripted renderer connected to the control application's socket for
// the screens' tests: it records every line it receives.

#include <QJsonDocument>

#include <chrono>

#include "screen_testing.hpp"

namespace kx::app::test {

class RendererLink {
 public:
  explicit RendererLink(ScreenHarness& s) : s_(s), file_(s.h.dir.path() + "/received.jsonl") {}

  static ArDevice virtualDevice() {
    return {"virtual", "Virtual Device", "Virtual", 0, 0, bridge::ar_device_type::Virtual{}};
  }

  /// Starts the scripted renderer for `device` and waits until it is
  /// connected.
  bool connect(const ArDevice& device = virtualDevice(), std::chrono::seconds timeout = std::chrono::seconds(10)) {
    ScopedEnv connect("FAKE_TARVEL_CONNECT", "1"), file("FAKE_TARVEL_RECEIVED_FILE", file_.toUtf8());
    auto args = std::make_shared<NetworkProtocolConfig>(NetworkProtocolConfig::defaultConfig());
    s_.h.services->bridge.selectedDevice.set(device);  // without a device a connected renderer is stopped
    (void)s_.h.await(s_.h.services->ziVivaz.startArServer(AppFeatures::mouseControl, device, ArServerType::udp, args));
    return waitFor([&] { return s_.h.services->ziVivaz.isConnected.get(); }, timeout);
  }

  /// Every line received so far, JSON in its compact form (keys in order).
  QStringList lines() const {
    QStringList out = fileLines(file_);
    for (QString& line : out)
      if (auto doc = QJsonDocument::fromJson(line.toUtf8()); !doc.isNull())
        line = QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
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
