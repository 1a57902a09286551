#include <gtest/gtest.h>

#include "common_qor/cli_args.hpp"
#include "common_qor/display_setup.hpp"
#include "common_qor/imu_config.hpp"
#include "common_qor/json/json.hpp"
#include "common_qor/json_expect.hpp"
#include "common_qor/rendering_window.hpp"

namespace kx::common_qor {
namespace {

using json::testing::expect_round_trip;
using json::testing::expect_error;

using json::ErrorKind;

// Replaces the first occurrence of `from` in `text`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

constexpr std::string_view kWindow =
    R"({"id":65537,"name":"\\\\.\\DISPLAY2","friendly_name":"XREAL Air","x":1920,"y":-40,"width":1920,)"
    R"("height":1080,"scale_factor":1.25,"window_type":{"Display":{"rotation":90.0,"refresh_rate":59.94,)"
    R"("is_primary":false}},"properties":{"enabled":true,"capture_resolution":"R1080p","capture_fps":"F60"}})";

RenderingWindow expected_window() {
  return {.id = 65537,
          .name = "\\\\.\\DISPLAY2",
          .friendly_name = "XREAL Air",
          .x = 1920,
          .y = -40,
          .width = 1920,
          .height = 1080,
          .scale_factor = 1.25,
          .window_type = rendering_window_type::Display{90, 59.94f, false},
          .properties = {true, Resolution::R1080p, Fps::F60}};
}

TEST(RenderingWindowJson, ReadsAndWritesTheWindowForm) {
  auto w = json::from_str<RenderingWindow>(kWindow);
  ASSERT_TRUE(w) << w.error().to_string();
  EXPECT_EQ(*w, expected_window());
  EXPECT_EQ(json::to_string(*w), kWindow);
  expect_round_trip(*w);

  RenderingWindow picked = expected_window();
  picked.window_type = rendering_window_type::PickedTarget{false};
  picked.properties = {false, Resolution::R4320p, Fps::F75};
  expect_round_trip(picked);
}

TEST(RenderingWindowJson, AcceptedVariations) {
  const std::string variations[] = {
      replaced(std::string(kWindow), "\"id\":65537,", "\"id\":65537,\"monitor_kind\":{\"a\":[1,null]},"),
      replaced(std::string(kWindow), "\"is_primary\":false", "\"is_primary\":false,\"hdr\":true"),
      replaced(std::string(kWindow), "\"capture_fps\":\"F60\"", "\"capture_fps\":{\"F60\":null},\"x\":1"),
      replaced(std::string(kWindow), R"({"rotation":90.0,"refresh_rate":59.94,"is_primary":false})",
               "[90,59.94,false]"),
      R"([65537,"\\\\.\\DISPLAY2","XREAL Air",1920,-40,1920,1080,1.25,{"Display":[90,59.94,false]},)"
      R"([true,"R1080p","F60"]])",
  };
  for (const auto& text : variations) {
    auto w = json::from_str<RenderingWindow>(text);
    ASSERT_TRUE(w) << text << ": " << w.error().to_string();
    EXPECT_EQ(*w, expected_window()) << text;
  }
}

TEST(RenderingWindowJson, RejectedVariations) {
  const std::string w(kWindow);
  struct Case {
    std::string text;
    ErrorKind kind;
    std::string_view part;
  };
  const Case cases[] = {
      {replaced(w, ",\"properties\":{\"enabled\":true,\"capture_resolution\":\"R1080p\",\"capture_fps\":\"F60\"}", ""),
       ErrorKind::MissingField, "properties"},
      {replaced(w, "\"friendly_name\":\"XREAL Air\",", ""), ErrorKind::MissingField, "friendly_name"},
      {replaced(w, "\"id\":65537,", "\"id\":65537,\"id\":1,"), ErrorKind::DuplicateField, "id"},
      {"[1,\"a\",\"a\",0,0,1,1,1.0,{\"PickedTarget\":[true]}]", ErrorKind::InvalidLength, "struct RenderingWindow with 10 elements"},
      {replaced(w, R"({"Display":{"rotation":90.0,"refresh_rate":59.94,"is_primary":false}})", "\"Display\""),
       ErrorKind::InvalidType, ""},
      {replaced(w, "{\"Display\":", "{\"display\":"), ErrorKind::UnknownVariant, "`Display`, `PickedTarget`"},
      {replaced(w, R"({"rotation":90.0,"refresh_rate":59.94,"is_primary":false})", "[90,59.94]"),
       ErrorKind::InvalidLength, "struct variant RenderingWindowType::Display with 3 elements"},
      {replaced(w, R"("Display":{"rotation":90.0,"refresh_rate":59.94,"is_primary":false})", "\"PickedTarget\":[]"),
       ErrorKind::InvalidLength, "struct variant RenderingWindowType::PickedTarget with 1 element"},
      {replaced(w, "\"is_primary\":false}}", "\"is_primary\":false},\"PickedTarget\":{}}"),
       ErrorKind::ExpectedObjectEnd, ""},
      {replaced(w, "\"F60\"", "\"f60\""), ErrorKind::UnknownVariant, "`F30`, `F60`, `F75`, `F90`, `F120`"},
      {replaced(w, "\"F60\"", "60"), ErrorKind::InvalidType, ""},
      {replaced(w, "\"F60\"", "\"60\""), ErrorKind::UnknownVariant, ""},
      {replaced(w, "\"R1080p\"", "\"r1080p\""), ErrorKind::UnknownVariant, "`Captured`"},
      {replaced(w, "{\"enabled\":true,\"capture_resolution\":\"R1080p\",\"capture_fps\":\"F60\"}", "[true,\"R1080p\"]"),
       ErrorKind::InvalidLength, "struct RenderingWindowProperties with 3 elements"},
      {replaced(w, "\"width\":1920", "\"width\":-1920"), ErrorKind::InvalidValue, ""},
      {replaced(w, "\"id\":65537", "\"id\":4294967296"), ErrorKind::InvalidValue, ""},
      {replaced(w, "\"scale_factor\":1.25", "\"scale_factor\":null"), ErrorKind::InvalidType, ""},
      {"\"Display\"", ErrorKind::InvalidType, "struct RenderingWindow"},
  };
  for (const auto& c : cases) expect_error<RenderingWindow>(c.text, c.kind, c.part);
}

TEST(DisplaySetupJson, SetupsAndTransforms) {
  ZiVivazDisplaySetup setups;
  EXPECT_EQ(json::to_string_pretty(setups), "{\n  \"setups\": {}\n}");
  setups.setups["empty"] = {};
  EXPECT_EQ(json::to_string(setups), "{\"setups\":{\"empty\":[]}}");
  setups.setups["Work \"desk\""] = {
      {Transform{{0, 1.5f, -3}, {0, 0.38268343f, 0, 0.9238795f}, {1, 1, 1}}, expected_window(), 0.25f},
      {Transform{{2, 0, 0}, {0, 0, 0, 2}, {0.5f, 0.5f, 1}}, expected_window(), 1.0f},
  };
  expect_round_trip(setups);

  auto twice = json::from_str<ZiVivazDisplaySetup>(R"({"setups":{"a":[],"a":[[{},)" + std::string(kWindow) + ",0]]}}");
  ASSERT_TRUE(twice) << twice.error().to_string();
  ASSERT_EQ(twice->setups.size(), 1u);
  EXPECT_EQ(twice->setups.at("a").size(), 1u);

  struct Case {
    std::string_view text;
    Transform expected;
  };
  const Case transforms[] = {
      {"{}", Transform{}},
      {"[]", Transform{}},
      {"{\"translation\":[1,2,3]}", Transform{{1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1}}},
      {"[[1,2,3],[0,0,0,3]]", Transform{{1, 2, 3}, {0, 0, 0, 3}, {1, 1, 1}}},
      {"{\"scale\":[2,2,2],\"rotation\":[0.5,0.5,0.5,0.5]}", Transform{{0, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {2, 2, 2}}},
  };
  for (const auto& c : transforms) EXPECT_EQ(json::from_str<Transform>(c.text), c.expected) << c.text;
  expect_error<Transform>("{\"rotation\":[0,0,1]}", ErrorKind::InvalidLength, "an array of length 4");
  expect_error<Transform>("{\"translation\":{\"x\":1,\"y\":2,\"z\":3}}", ErrorKind::InvalidType);
  expect_error<Transform>("[[1,2,3],[0,0,0,1],[1,1,1],[0]]", ErrorKind::TrailingCharacters);
  expect_error<ArDisplaySetupState>("{\"transform\":{},\"rendering_window\":" + std::string(kWindow) + "}",
                                    ErrorKind::MissingField, "curvature");
  expect_error<ArDisplaySetupState>("[{}," + std::string(kWindow) + "]", ErrorKind::InvalidLength,
                                    "struct ArDisplaySetupState with 3 elements");
  expect_error<ZiVivazDisplaySetup>("{}", ErrorKind::MissingField, "setups");
}

TEST(ImuConfigJson, ItemsAndDefault) {
  ImuConfig config;
  expect_round_trip(config);
  config.pitch = {false, 2.5f, true, -45, "roll"};
  expect_round_trip(config);
  EXPECT_EQ(json::to_string(ImuConfigItem{}),
            "{\"enabled\":true,\"sensitivity\":1.0,\"invert\":false,\"offset\":0.0,\"source\":null}");

  const ImuConfigItem none{true, 2, true, 0, std::nullopt};
  EXPECT_EQ(json::from_str<ImuConfigItem>("{\"enabled\":true,\"sensitivity\":2,\"invert\":true,\"offset\":0}"), none);
  EXPECT_EQ(json::from_str<ImuConfigItem>(
                "{\"enabled\":true,\"sensitivity\":2,\"invert\":true,\"offset\":0,\"source\":null}"),
            none);
  EXPECT_EQ(json::from_str<ImuConfigItem>("[true,2,true,0,null]"), none);
  expect_error<ImuConfigItem>("[true,2,true,0]", ErrorKind::InvalidLength, "struct ImuConfigItem with 5 elements");
  for (std::string_view field : {"enabled", "sensitivity", "invert", "offset"}) {
    std::string text = R"({"enabled":true,"sensitivity":2,"invert":true,"offset":0})";
    std::string member = "\"" + std::string(field) + "\":";
    auto at = text.find(member);
    auto end = text.find_first_of(",}", at);
    text.erase(at, end - at + (text[end] == ',' ? 1 : 0));
    if (text[text.size() - 2] == ',') text.erase(text.size() - 2, 1);
    expect_error<ImuConfigItem>(text, ErrorKind::MissingField, field);
  }
  expect_error<ImuConfig>("{\"yaw\":{},\"pitch\":{}}", ErrorKind::MissingField, "enabled");
}

TEST(CliArgsJson, StartRecordForms) {
  CliArgs full;
  full.monitor = expected_window();
  full.ar_device = ar_drivers::ar_device_type::Remote{"127.0.0.1:4242"};
  full.fixed_row_column = std::pair{2, 3};
  full.initial_rendering_monitors = {expected_window(), expected_window()};
  full.ar_space_display_setup = "Work";
  full.immersive_assets = {{"Beach", "assets/beach.glb"}, {"Space", "assets/space.glb"}};
  full.use_native_3dof = true;
  expect_round_trip(full);
  expect_round_trip(CliArgs{});

  CliArgs grid;
  grid.fixed_row_column = std::pair{2, 3};
  CliArgs rokid;
  rokid.ar_device = ar_drivers::ar_device_type::Rokid{};
  struct Case {
    std::string_view text;
    CliArgs expected;
  };
  const Case cases[] = {
      {R"({"initial_rendering_monitors":[],"immersive_assets":[]})", CliArgs{}},
      {"[null,null,null,[],null,[]]", CliArgs{}},
      {"[null,null,null,[],null,[],false]", CliArgs{}},
      {R"({"initial_rendering_monitors":[],"immersive_assets":[],"fixed_row_column":[2,3]})", grid},
      {R"({"initial_rendering_monitors":[],"immersive_assets":[],"fixed_row_column":null,"x":1})", CliArgs{}},
      {R"({"initial_rendering_monitors":[],"immersive_assets":[],"ar_device":{"Rokid":null}})", rokid},
  };
  for (const auto& c : cases) EXPECT_EQ(json::from_str<CliArgs>(c.text), c.expected) << c.text;

  struct Bad {
    std::string_view text;
    ErrorKind kind;
    std::string_view part;
  };
  const Bad bad[] = {
      {"{}", ErrorKind::MissingField, "initial_rendering_monitors"},
      {"[null,null,null,[],null]", ErrorKind::InvalidLength, "struct CliArgs with 7 elements"},
      {"[null,null,null,[],null,[],false,1]", ErrorKind::TrailingCharacters, ""},
      {R"({"initial_rendering_monitors":[],"immersive_assets":[],"use_native_3dof":null})", ErrorKind::InvalidType, ""},
      {R"({"initial_rendering_monitors":null,"immersive_assets":[]})", ErrorKind::InvalidType, ""},
      {R"({"initial_rendering_monitors":[],"immersive_assets":[],"fixed_row_column":[2]})", ErrorKind::InvalidLength, ""},
      {R"({"initial_rendering_monitors":[],"immersive_assets":[],"fixed_row_column":[2,3,4]})",
       ErrorKind::TrailingCharacters, ""},
      {R"({"initial_rendering_monitors":[],"immersive_assets":[],"fixed_row_column":[2.0,3]})", ErrorKind::InvalidType,
       ""},
      {R"({"initial_rendering_monitors":[],"immersive_assets":[],"fixed_row_column":[2,3e0]})", ErrorKind::InvalidType,
       ""},
      {R"({"initial_rendering_monitors":[],"immersive_assets":[],"fixed_row_column":[2147483648,1]})",
       ErrorKind::InvalidValue, ""},
      {R"({"initial_rendering_monitors":[],"immersive_assets":[],"ar_device":"Remote"})", ErrorKind::InvalidType, ""},
      {R"({"initial_rendering_monitors":[],"immersive_assets":[],"ar_device":"xreal"})", ErrorKind::UnknownVariant, ""},
      {R"({"initial_rendering_monitors":[{}],"immersive_assets":[]})", ErrorKind::MissingField, "id"},
      {R"({"initial_rendering_monitors":[],"immersive_assets":[{"name":"a"}]})", ErrorKind::MissingField, "path"},
      {R"({"initial_rendering_monitors":[],"initial_rendering_monitors":[],"immersive_assets":[]})",
       ErrorKind::DuplicateField, ""},
  };
  for (const auto& b : bad) expect_error<CliArgs>(b.text, b.kind, b.part);
}

TEST(CliArgsJson, ParseArgPrintsTheOutcome) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(parse_cli_args_arg(std::nullopt), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  testing::internal::CaptureStdout();
  EXPECT_EQ(parse_cli_args_arg(R"({"initial_rendering_monitors":[],"immersive_assets":[]})"), CliArgs{});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Parsed CLI Args: CliArgs { monitor: None, ar_device: None, fixed_row_column: None, "
            "initial_rendering_monitors: [], ar_space_display_setup: None, immersive_assets: [], "
            "use_native_3dof: false }\n");

  testing::internal::CaptureStdout();
  EXPECT_EQ(parse_cli_args_arg("{}"), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Failed to parse CLI Args: Error(\"missing field `initial_rendering_monitors`\", line: 1, column: 2)\n");
}

}  // namespace
}  // namespace kx::common_qor
