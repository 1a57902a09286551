#include <gtest/gtest.h>

#include "base/debug.hpp"
#include "common_qor/json/json.hpp"

namespace {

using kx::json::Value;

TEST(JsonValue, KeepsOrderAndNumberKinds) {
  auto v = kx::json::from_str<Value>(R"({"z":1,"a":-2,"m":1.0,"s":"t","n":null,"b":[true,false],"big":18446744073709551615})");
  ASSERT_TRUE(v) << v.error().to_string();
  EXPECT_EQ(v->find("z")->type(), Value::Type::UInt);
  EXPECT_EQ(v->find("a")->as_i64(), -2);
  EXPECT_EQ(v->find("m")->type(), Value::Type::Real);
  EXPECT_EQ(*v->find("s")->as_string(), "t");
  EXPECT_TRUE(v->find("n")->is_null());
  EXPECT_EQ(v->find("b")->at(1)->as_bool(), false);
  EXPECT_EQ(v->find("big")->as_u64(), UINT64_MAX);
  EXPECT_FALSE(v->find("big")->as_i64());
  EXPECT_EQ(v->find("missing"), nullptr);
  EXPECT_EQ(kx::json::to_string(*v),
            R"({"z":1,"a":-2,"m":1.0,"s":"t","n":null,"b":[true,false],"big":18446744073709551615})");
}

TEST(JsonValue, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  auto small = kx::json::from_str<Value>(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(small);
  EXPECT_EQ(kx::json::to_string(*small), R"({"a":3,"b":2})");
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("k3":"x","k0":"y"})";
  auto large = kx::json::from_str<Value>(text);
  ASSERT_TRUE(large);
  ASSERT_EQ(large->as_object()->size(), 40u);
  EXPECT_EQ(large->as_object()->front().second, Value("y"));
  EXPECT_EQ(*large->find("k3"), Value("x"));
}

TEST(JsonValue, BuildsAndWrites) {
  Value v;
  v.set("name", "x");
  v.set("list", Value::array()).push_back(1);
  v.set("name", 2.5);
  EXPECT_EQ(kx::json::to_string(v), R"({"name":2.5,"list":[1]})");
  EXPECT_EQ(kx::json::to_string_pretty(v), "{\n  \"name\": 2.5,\n  \"list\": [\n    1\n  ]\n}");
  EXPECT_EQ(kx::debug(v), R"({"name":2.5,"list":[1]})");
  EXPECT_EQ(Value(-1).type(), Value::Type::Int);
  EXPECT_EQ(Value(1), Value(std::uint64_t{1}));
  EXPECT_NE(Value(1), Value(1.0));
}

struct Envelope {
  std::string kind;
  Value payload;
};
KX_RECORD(Envelope, KX_FIELD(kind), KX_FIELD(payload))

TEST(JsonValue, AsRecordField) {
  auto e = kx::json::from_str<Envelope>(R"({"kind":"k","payload":{"x":[1,{"y":null}]}})");
  ASSERT_TRUE(e) << e.error().to_string();
  EXPECT_EQ(kx::json::to_string(*e), R"({"kind":"k","payload":{"x":[1,{"y":null}]}})");
  EXPECT_EQ(kx::json::from_str<Envelope>(R"({"kind":"k"})").error().message, "missing field `payload`");
}

}  // namespace
