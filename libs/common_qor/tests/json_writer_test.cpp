#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common_qor/json/json.hpp"
#include "json_test_records.hpp"

namespace {

using kx::json::to_string;
using kx::json::to_string_pretty;

TEST(JsonWriter, F32Layout) {
  const std::pair<float, const char*> cases[] = {
      {90.0f, "90.0"},
      {0.1f, "0.1"},
      {1.0f / 3.0f, "0.33333334"},
      {0.000015f, "0.000015"},
      {0.000001f, "0.000001"},
      {0.0000001f, "1e-7"},
      {9999999000000.0f, "9999999000000.0"},
      {10000000000000.0f, "1e+13"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-2.5f, "-2.5"},
      {1.5e-10f, "1.5e-10"},
      {123456.79f, "123456.79"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(to_string(v), text) << text;
}

TEST(JsonWriter, F64Layout) {
  const std::pair<double, const char*> cases[] = {
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {9999999999999998.0, "9999999999999998.0"},
      {10000000000000000.0, "1e+16"},
      {0.1, "0.1"},
      {-1234.5678, "-1234.5678"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(to_string(v), text) << text;
}

TEST(JsonWriter, NonFiniteIsNull) {
  EXPECT_EQ(to_string(std::numeric_limits<float>::quiet_NaN()), "null");
  EXPECT_EQ(to_string(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(to_string(jt::Floats{NAN, INFINITY, NAN}), R"({"f":null,"d":null,"of":null})");
}

TEST(JsonWriter, Integers) {
  EXPECT_EQ(to_string(jt::Ints{255, 4294967295u, -2147483648, INT64_MIN, UINT64_MAX}),
            R"({"u8":255,"u32":4294967295,"i32":-2147483648,"i64":-9223372036854775808,"u64":18446744073709551615})");
}

TEST(JsonWriter, StringEscapes) {
  std::string s = "q\" b\\ / \b\t\n\f\r \x01\x1f\x7f é";
  EXPECT_EQ(to_string(s), "\"q\\\" b\\\\ / \\b\\t\\n\\f\\r \\u0001\\u001f\x7f é\"");
}

TEST(JsonWriter, RecordsAndContainers) {
  jt::Window w;
  w.id = 7;
  w.name = "Left";
  w.position = {1, 2.5f, -3};
  w.size = {1920, 1080};
  w.color = jt::Color::Blue;
  w.tags = {{"b", 2}, {"a", 1}};
  w.weights = {{jt::Color::Red, 1.0}, {jt::Color::Green, 0.5}, {jt::Color::Blue, 2.0}};
  EXPECT_EQ(to_string(w),
            R"({"id":7,"name":"Left","position":[1.0,2.5,-3.0],"size":[1920,1080],"color":"Blue","title":null,)"
            R"("tags":{"a":1,"b":2},"weights":{"Blue":2.0,"Green":0.5,"Red":1.0}})");
}

TEST(JsonWriter, EnumShapes) {
  using namespace jt::msg;
  EXPECT_EQ(to_string(jt::Message{Ping{}}), R"("Ping")");
  EXPECT_EQ(to_string(jt::Message{ShowPopup{"hi"}}), R"({"ShowPopup":"hi"})");
  EXPECT_EQ(to_string(jt::Message{KeyboardInput{"KeyW", true}}), R"({"KeyboardInput":["KeyW",true]})");
  EXPECT_EQ(to_string(jt::Message{Move{1, 2}}), R"({"Move":{"x":1.0,"y":2.0}})");
  EXPECT_EQ(to_string(std::vector<jt::Color>{jt::Color::Red, jt::Color::Green}), R"(["Red","Green"])");
}

TEST(JsonWriter, PrettyLayout) {
  EXPECT_EQ(to_string_pretty(std::vector<int>{}), "[]");
  EXPECT_EQ(to_string_pretty(std::map<std::string, int>{}), "{}");
  EXPECT_EQ(to_string_pretty(jt::Single{5}), "{\n  \"id\": 5\n}");
  jt::HandData h{true, 0.5f, std::nullopt, {1, 2}, "x"};
  EXPECT_EQ(to_string_pretty(h),
            "{\n"
            "  \"is_left_hand\": true,\n"
            "  \"score\": 0.5,\n"
            "  \"confidence\": null,\n"
            "  \"landmarks\": [\n"
            "    1.0,\n"
            "    2.0\n"
            "  ],\n"
            "  \"label\": \"x\"\n"
            "}");
  EXPECT_EQ(to_string_pretty(jt::Message{jt::msg::Move{1, 2}}),
            "{\n  \"Move\": {\n    \"x\": 1.0,\n    \"y\": 2.0\n  }\n}");
  EXPECT_EQ(to_string_pretty(jt::Nested{{jt::Nested{}}, 1}),
            "{\n  \"children\": [\n    {\n      \"children\": [],\n      \"value\": 0\n    }\n  ],\n  \"value\": 1\n}");
}

TEST(JsonWriter, AppendsToBuffer) {
  std::string out = "prefix ";
  kx::json::write(out, std::vector<int>{1, 2}, kx::json::Layout::Compact);
  EXPECT_EQ(out, "prefix [1,2]");
}

}  // namespace
