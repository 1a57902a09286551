// The handler records: their settings-store form with its fallbacks, and
// their command-line form.

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "game_mode/handler_configs.hpp"

namespace kx::game_mode {
namespace {

using testing::TestStorage;

TEST(HandlerConfigs, EmptyStoreGivesTheDefaults) {
  TestStorage store;
  kx::app::StorageService& settings = *store;
  for (const auto& config : {settings.steamVRConfig(), settings.openTrackConfig(), settings.webSocketHandlerConfig()}) {
    EXPECT_EQ(config.host, "127.0.0.1");
    EXPECT_EQ(config.port, 4242);
  }
  EXPECT_EQ(settings.mouseEventHandlerConfig(), (MouseEventHandlerConfig{2000.0, false}));
  EXPECT_EQ(NetworkProtocolConfig::defaultConfig(4299).port, 4299);
}

TEST(HandlerConfigs, StoredValuesRoundTripAsCompactJson) {
  TestStorage store;
  kx::app::StorageService& settings = *store;
  settings.setOpenTrackConfig({"localhost", 9000});
  settings.setMouseEventHandlerConfig({1500.5, true});
  EXPECT_EQ(store.string("openTrackConfig"), R"({"host":"localhost","port":9000})");
  EXPECT_EQ(store.string("mouseEventHandlerConfig"), R"({"sensitivity":1500.5,"invert":true})");
  EXPECT_EQ(settings.openTrackConfig(), (NetworkProtocolConfig{"localhost", 9000}));
  EXPECT_EQ(settings.mouseEventHandlerConfig(), (MouseEventHandlerConfig{1500.5, true}));
  // SteamVR and OpenTrack both run "udp" but keep their own values.
  EXPECT_EQ(settings.steamVRConfig(), NetworkProtocolConfig::defaultConfig());
  settings.setMouseEventHandlerConfig({2000.0, false});
  EXPECT_EQ(store.string("mouseEventHandlerConfig"), R"({"sensitivity":2000.0,"invert":false})");
}

TEST(HandlerConfigs, UnreadableValuesFallBackAndAreRemoved) {
  struct Case {
    const char* key;
    const char* stored;
    bool accepted;
  };
  const Case cases[] = {
      {"mouseEventHandlerConfig", R"({"sensitivity":2000,"invert":false})", false},  // integer literal
      {"mouseEventHandlerConfig", R"({"sensitivity":"2000.0"})", false},
      {"mouseEventHandlerConfig", R"({"sensitivity":null})", false},
      {"mouseEventHandlerConfig", R"({"invert":true})", false},
      {"mouseEventHandlerConfig", R"({"sensitivity":2000.0,"invert":"yes"})", false},
      {"mouseEventHandlerConfig", R"({"sensitivity":2.5e3})", true},  // no "invert": false
      {"mouseEventHandlerConfig", R"({"sensitivity":2100.0,"invert":null})", true},
      {"openTrackConfig", R"({"host":"127.0.0.1","port":4242.0})", false},
      {"openTrackConfig", R"({"host":"127.0.0.1"})", false},
      {"openTrackConfig", R"({"host":5,"port":4242})", false},
      {"openTrackConfig", R"(["127.0.0.1",4242])", false},
      {"openTrackConfig", "not json", false},
      {"openTrackConfig", R"({"host":"127.0.0.1","port":99999999})", false},  // no such port
      {"openTrackConfig", R"({"host":"127.0.0.1","port":0})", false},
      {"openTrackConfig", R"({"host":"127.0.0.1","port":-4242})", false},
      {"openTrackConfig", R"({"port":1,"host":"10.0.0.2"})", true},
      {"openTrackConfig", R"({"host":"10.0.0.2","port":65535})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    TestStorage store;
    store->store().setString(c.key, c.stored);
    kx::app::StorageService& settings = *store;
    if (QString(c.key) == "openTrackConfig") {
      auto config = settings.openTrackConfig();
      EXPECT_EQ(config == NetworkProtocolConfig::defaultConfig(), !c.accepted);
    } else {
      auto config = settings.mouseEventHandlerConfig();
      EXPECT_EQ(config == MouseEventHandlerConfig::defaultConfig(), !c.accepted);
      if (c.accepted) {
        EXPECT_FALSE(config.invert);
      }
    }
    EXPECT_EQ(store.string(c.key).has_value(), c.accepted);
  }
}

TEST(HandlerConfigs, CommandLineForms) {
  EXPECT_EQ(serverCommandLine(ArServerType::udp, NetworkProtocolConfig::defaultConfig()),
            (QStringList{"udp", "--host", "127.0.0.1", "--port", "4242"}));
  EXPECT_EQ(serverCommandLine(ArServerType::mouse, MouseEventHandlerConfig::defaultConfig()),
            (QStringList{"mouse", "--sensitivity", "2000.0", "--invert", "false"}));
  EXPECT_EQ(serverCommandLine(ArServerType::websocket, NetworkProtocolConfig::defaultConfig()),
            (QStringList{"web-socket", "--host", "127.0.0.1", "--port", "4242"}));
  EXPECT_EQ(getArgs(MouseEventHandlerConfig{1500.5, true}),
            (QStringList{"--sensitivity", "1500.5", "--invert", "true"}));
  // The renderer takes IP literals only: the editor's "localhost" goes as loopback.
  EXPECT_EQ(getArgs(NetworkProtocolConfig{"localhost", 9000}),
            (QStringList{"--host", "127.0.0.1", "--port", "9000"}));
  EXPECT_EQ(getArgs(NetworkProtocolConfig{"192.168.1.20", 9000})[1], "192.168.1.20");
}

TEST(HandlerConfigs, DecimalTexts) {
  const std::pair<double, const char*> cases[] = {
      {2000.0, "2000.0"}, {1500.5, "1500.5"}, {0.1, "0.1"},     {1e-7, "1e-7"},
      {1e-6, "0.000001"}, {0.0, "0.0"},       {-5.0, "-5.0"},  {1e21, "1e+21"},
      {123456789012345678.0, "123456789012345680.0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(formatDecimal(value), text) << value;
}

}  // namespace
}  // namespace kx::game_mode
