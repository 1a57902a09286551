#pragma once
// A recording stand-in for the control application's services.

#include <QStringList>

#include "webxr_testing/webxr_fakes.hpp"
#include "webxr_view/webxr_view_services.hpp"

namespace kx::webxr_view::testing {

class FakeViewServices final : public WebxrViewServices {
 public:
  struct Start {
    bridge::AppFeatures feature;
    bridge::ArDevice device;
    bridge::ArServerType server;
    QStringList args;
  };

  void startArServer(bridge::AppFeatures feature, const bridge::ArDevice& device, bridge::ArServerType server,
                     const QStringList& serverArgs, std::function<void()> done) override {
    starts.push_back({feature, device, server, serverArgs});
    if (done) done();
  }
  void stopZiVivazProcessIfRunning(std::function<void()> done) override {
    ++stops;
    if (done) done();
  }
  void sendRecenterCommand() override { ++recenters; }
  bool isStarting() const override { return starting; }
  bool isConnected() const override { return connected; }
  void presentError(const QString& message) override { errors.push_back(message); }
  void presentBottomSheet(const QString& text, std::chrono::milliseconds) override { sheets.push_back(text); }
  void openManageHotkeys() override { ++manageHotkeys; }
  webxr::WebxrKeyValueStore& settingsStore() override { return store; }
  webxr::PlayModeInputChannel& playModeInputChannel() override { return channel; }

  void setLink(bool isStarting, bool isConnected) {
    starting = isStarting;
    connected = isConnected;
    emit linkStateChanged();
  }

  std::vector<Start> starts;
  int stops = 0;
  int recenters = 0;
  int manageHotkeys = 0;
  QStringList errors;
  QStringList sheets;
  bool starting = false;
  bool connected = false;
  webxr::testing::FakeKeyValueStore store;
  webxr::testing::FakePlayModeInputChannel channel;
};

}  // namespace kx::webxr_view::testing
