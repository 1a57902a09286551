#include "cli/ar_space_args.hpp"

#include <gtest/gtest.h>

#include "base/debug.hpp"

using namespace tarvel::data;

namespace {

ParseOutcome parse(std::initializer_list<std::string_view> args) {
  std::vector<std::string_view> v(args);
  return parse_args(v);
}

ZiVivazArgs ok(std::initializer_list<std::string_view> args) {
  auto r = parse(args);
  if (auto* e = std::get_if<ParseExit>(&r)) ADD_FAILURE() << e->text;
  return std::get<ZiVivazArgs>(r);
}

}  // namespace

TEST(ArSpaceArgs, DefaultsWithNoArguments) {
  auto a = ok({});
  EXPECT_FALSE(a.connect_ui);
  EXPECT_EQ(a.monitor_index, 0u);
  EXPECT_EQ(a.gpu_preference, "high");
  EXPECT_FALSE(a.use_vulkan);
  EXPECT_FALSE(a.command);
  EXPECT_FALSE(a.check_gpu);
}

TEST(ArSpaceArgs, LongShortAndEqualsForms) {
  auto a = ok({"-c", "-j", "{}", "--monitor-index=3", "-u", "true", "-g", "low", "--dxcompiler", "DXC",
               "--ar-device-type", "{\"Remote\":\"127.0.0.1:5000\"}", "--imu-filter=madgwick", "--show-debug-grid",
               "--passthrough-mode", "--hand-tracking", "--passthrough-camera-id", "4294967295", "--glasses-config",
               "{}", "--zivivaz-assets", "/a"});
  EXPECT_TRUE(a.connect_ui);
  EXPECT_EQ(a.json, "{}");
  EXPECT_EQ(a.monitor_index, 3u);
  EXPECT_EQ(a.use_vulkan, true);
  EXPECT_EQ(a.gpu_preference, "low");
  EXPECT_EQ(parse_dx12_compiler_arg(a), Dx12Compiler::StaticDxc);
  EXPECT_EQ(a.ar_device_type, "{\"Remote\":\"127.0.0.1:5000\"}");
  EXPECT_EQ(a.imu_filter, "madgwick");
  EXPECT_TRUE(a.show_debug_grid && a.passthrough_mode && a.hand_tracking);
  EXPECT_EQ(a.passthrough_camera_id, 4294967295u);
  EXPECT_EQ(a.zivivaz_assets, "/a");
  // Short option with its value attached, and a cluster of flags.
  EXPECT_EQ(ok({"-m5"}).monitor_index, 5u);
  auto b = ok({"-cj", "x"});
  EXPECT_TRUE(b.connect_ui);
  EXPECT_EQ(b.json, "x");
}

TEST(ArSpaceArgs, SubCommandsAndTheirDefaults) {
  auto udp = ok({"udp"});
  EXPECT_EQ(std::get<server_command::Udp>(*udp.command).network_config, (NetworkConfig{"127.0.0.1", 4242}));
  auto ws = ok({"--connect-ui", "web-socket", "--host", "::1", "--port=0"});
  EXPECT_EQ(std::get<server_command::WebSocket>(*ws.command).network_config, (NetworkConfig{"::1", 0}));
  EXPECT_TRUE(ws.connect_ui);
  auto monado = ok({"monado", "--port", "65535"});
  EXPECT_EQ(std::get<server_command::Monado>(*monado.command).network_config.port, 65535);
  auto mouse = ok({"mouse"});
  EXPECT_EQ(std::get<server_command::Mouse>(*mouse.command), (server_command::Mouse{2000.0f, false, false}));
  auto mouse2 = ok({"mouse", "--sensitivity", "12.5", "--invert", "true", "--use-hid-driver=true"});
  EXPECT_EQ(std::get<server_command::Mouse>(*mouse2.command), (server_command::Mouse{12.5f, true, true}));
}

TEST(ArSpaceArgs, DebugFormOfTheSubCommand) {
  EXPECT_EQ(kx::debug(ServerCommand{server_command::Mouse{}}),
            "Mouse { sensitivity: 2000.0, use_hid_driver: false, invert: false }");
  EXPECT_EQ(kx::debug(ServerCommand{server_command::Udp{}}),
            "Udp { network_config: NetworkConfig { host: \"127.0.0.1\", port: 4242 } }");
}

TEST(ArSpaceArgs, InvalidCommandLinesEndWithCode2) {
  const std::vector<std::vector<std::string_view>> cases{
      {"--nope"},
      {"frobnicate"},
      {"--json"},
      {"--connect-ui", "true"},
      {"--connect-ui=true"},
      {"--use-vulkan"},
      {"--use-vulkan", "yes"},
      {"--use-vulkan", "True"},
      {"--monitor-index", "-1"},
      {"--monitor-index=-1"},
      {"--monitor-index", "4294967296"},
      {"--monitor-index", "0x10"},
      {"--passthrough-camera-id", "abc"},
      {"udp", "--port", "70000"},
      {"mouse", "--sensitivity", "fast"},
      {"mouse", "--invert", "1"},
      {"mouse", "--use-hid-driver"},
      {"--json", "a", "--json", "b"},
      {"udp", "--port", "1", "--port", "2"},
      {"--host", "127.0.0.1"},
      {"--port", "1", "udp"},
      {"--sensitivity", "1", "mouse"},
      {"udp", "--sensitivity", "1"},
      {"udp", "extra"},
      {"udp", "--connect-ui"},
      {"-x"},
  };
  for (const auto& c : cases) {
    auto r = parse_args(c);
    auto* e = std::get_if<ParseExit>(&r);
    ASSERT_NE(e, nullptr) << "accepted: " << fmt::format("{}", fmt::join(c, " "));
    EXPECT_EQ(e->exit_code, 2) << e->text;
    EXPECT_TRUE(e->to_stderr());
    EXPECT_NE(e->text.find("error: "), std::string::npos) << e->text;
    EXPECT_NE(e->text.find("Usage: tarvel"), std::string::npos) << e->text;
  }
}

TEST(ArSpaceArgs, HelpAndVersionEndWithCode0) {
  for (auto args : {std::vector<std::string_view>{"--help"}, {"-h"}, {"help"}, {"udp", "--help"}, {"help", "mouse"}}) {
    auto r = parse_args(args);
    auto& e = std::get<ParseExit>(r);
    EXPECT_EQ(e.exit_code, 0);
    EXPECT_FALSE(e.to_stderr());
    EXPECT_NE(e.text.find("Usage: tarvel"), std::string::npos);
  }
  auto top = std::get<ParseExit>(parse({"--help"})).text;
  for (auto word : {"-c, --connect-ui", "-j, --json <JSON>", "-u, --use-vulkan <USE_VULKAN>", "Use Vulkan backend",
                    "GPU preference: high, low", "[default: high]", "--imu-filter <IMU_FILTER>",
                    "IMU filter type: plain, madgwick, mahony, fusion-ahrs", "web-socket", "monado"})
    EXPECT_NE(top.find(word), std::string::npos) << word;
  auto mouse = std::get<ParseExit>(parse({"mouse", "-h"})).text;
  EXPECT_NE(mouse.find("--sensitivity <SENSITIVITY>"), std::string::npos);
  EXPECT_NE(mouse.find("[default: 2000.0]"), std::string::npos);
  EXPECT_EQ(std::get<ParseExit>(parse({"-V"})).text, "tarvel 0.0.1\n");
  EXPECT_EQ(std::get<ParseExit>(parse({"--version"})).exit_code, 0);
}

TEST(ArSpaceArgs, CompilerChoice) {
  auto with = [](std::optional<std::string> text) {
    ZiVivazArgs a;
    a.dxcompiler = std::move(text);
    return parse_dx12_compiler_arg(a);
  };
  EXPECT_EQ(with(std::nullopt), Dx12Compiler::Fxc);
  EXPECT_EQ(with("dxc"), Dx12Compiler::StaticDxc);
  EXPECT_EQ(with("DxC"), Dx12Compiler::StaticDxc);
  EXPECT_EQ(with("fxc"), Dx12Compiler::Fxc);
  EXPECT_EQ(with("dxc "), Dx12Compiler::Fxc);
}
