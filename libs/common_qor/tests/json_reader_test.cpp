#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common_qor/json/json.hpp"
#include "json_test_records.hpp"

namespace {

using kx::json::ErrorKind;
using kx::json::from_str;

template <class T>
kx::json::Error error_of(std::string_view text) {
  auto r = from_str<T>(text);
  EXPECT_FALSE(r.has_value()) << text;
  if (r) return {};
  return r.error();
}

TEST(JsonReader, ReadsWhatItWrites) {
  jt::Window w;
  w.id = 18446744073709551615u;
  w.name = "Dell \"U2720Q\" \xe2\x82\xac";
  w.position = {1, 2.5f, -3e-9f};
  w.size = {-5, 7};
  w.color = jt::Color::Green;
  w.title = "t";
  w.tags = {{"x", 1}};
  w.weights = {{jt::Color::Blue, 0.25}};
  for (auto layout : {kx::json::Layout::Compact, kx::json::Layout::Pretty}) {
    std::string text;
    kx::json::write(text, w, layout);
    auto back = from_str<jt::Window>(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(kx::json::to_string(*back), kx::json::to_string(w));
  }
}

TEST(JsonReader, Integers) {
  auto ok = from_str<jt::Ints>(R"({"u8":255,"u32":4294967295,"i32":-2147483648,"i64":-9223372036854775808,)"
                               R"("u64":18446744073709551615})");
  ASSERT_TRUE(ok) << ok.error().to_string();
  EXPECT_EQ(ok->i64, INT64_MIN);
  EXPECT_EQ(ok->u64, UINT64_MAX);
  EXPECT_EQ(from_str<std::uint32_t>("-0").value(), 0u);

  const std::tuple<const char*, ErrorKind, const char*> rejected[] = {
      {"90.0", ErrorKind::InvalidType, "invalid type: floating point `90.0`, expected u32"},
      {"9e1", ErrorKind::InvalidType, "invalid type: floating point `90.0`, expected u32"},
      {"4294967296", ErrorKind::InvalidValue, "invalid value: integer `4294967296`, expected u32"},
      {"-1", ErrorKind::InvalidValue, "invalid value: integer `-1`, expected u32"},
      {"\"x\"", ErrorKind::InvalidType, "invalid type: string \"x\", expected u32"},
      {"null", ErrorKind::InvalidType, "invalid type: null, expected u32"},
      {"01", ErrorKind::InvalidNumber, "invalid number"},
      {"+1", ErrorKind::ExpectedValue, "expected value"},
      {"1.", ErrorKind::EofWhileParsingValue, "EOF while parsing a value"},
      {"1.e5", ErrorKind::InvalidNumber, "invalid number"},
      {"-", ErrorKind::EofWhileParsingValue, "EOF while parsing a value"},
      {"NaN", ErrorKind::ExpectedValue, "expected value"},
      {"18446744073709551616", ErrorKind::InvalidType,
       "invalid type: floating point `1.8446744073709552e+19`, expected u32"},
  };
  for (const auto& [text, kind, message] : rejected) {
    auto e = error_of<std::uint32_t>(text);
    EXPECT_EQ(e.kind, kind) << text;
    EXPECT_EQ(e.message, message) << text;
  }
  EXPECT_EQ(error_of<std::int32_t>("2147483648").kind, ErrorKind::InvalidValue);
  EXPECT_EQ(from_str<std::int32_t>("-2147483648").value(), INT32_MIN);
  EXPECT_EQ(error_of<std::uint8_t>("256").message, "invalid value: integer `256`, expected u8");
  EXPECT_EQ(error_of<std::int64_t>("9223372036854775808").kind, ErrorKind::InvalidValue);
  EXPECT_EQ(error_of<std::int64_t>("-9223372036854775809").kind, ErrorKind::InvalidType);
}

TEST(JsonReader, Floats) {
  EXPECT_EQ(from_str<float>("90").value(), 90.0f);
  EXPECT_EQ(from_str<float>("0.33333334").value(), 1.0f / 3.0f);
  EXPECT_EQ(from_str<float>("3.4028235e+38").value(), std::numeric_limits<float>::max());
  EXPECT_EQ(from_str<double>("1E-7").value(), 1e-7);
  EXPECT_EQ(from_str<double>("-0").value(), 0.0);
  EXPECT_TRUE(std::signbit(from_str<double>("-0").value()));
  EXPECT_TRUE(std::signbit(from_str<float>("-0.0").value()));
  EXPECT_EQ(from_str<double>("1e-400").value(), 0.0);
  EXPECT_EQ(from_str<double>("18446744073709551616").value(), 18446744073709551616.0);
  EXPECT_EQ(error_of<double>("1e400").kind, ErrorKind::NumberOutOfRange);
  EXPECT_EQ(error_of<double>("-1e400").kind, ErrorKind::NumberOutOfRange);
  // A finite number beyond the f32 range is refused rather than read as infinity.
  EXPECT_EQ(error_of<float>("1e39").kind, ErrorKind::NumberOutOfRange);
  EXPECT_EQ(from_str<float>("1e-50").value(), 0.0f);

  // Non-finite values are written as null: a plain field refuses it, an optional reads absent.
  std::string text = kx::json::to_string(jt::Floats{1, NAN, INFINITY});
  EXPECT_EQ(text, R"({"f":1.0,"d":null,"of":null})");
  auto e = error_of<jt::Floats>(text);
  EXPECT_EQ(e.kind, ErrorKind::InvalidType);
  EXPECT_EQ(e.message, "invalid type: null, expected f64");
  auto absent = from_str<jt::Floats>(R"({"f":1,"d":2,"of":null})");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->of.has_value());
}

TEST(JsonReader, Strings) {
  EXPECT_EQ(from_str<std::string>(R"("a\"b\\c\/d\b\f\n\r\t\u0041\u00e9\ud83d\ude00")").value(),
            "a\"b\\c/d\b\f\n\r\tA\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(from_str<std::string>("\"\\u0000\"").value(), std::string(1, '\0'));
  const std::pair<const char*, ErrorKind> rejected[] = {
      {"\"a\nb\"", ErrorKind::ControlCharacterInString},
      {"\"\t\"", ErrorKind::ControlCharacterInString},
      {R"("\x")", ErrorKind::InvalidEscape},
      {R"("\u12G4")", ErrorKind::InvalidEscape},
      {R"("\ud83d")", ErrorKind::InvalidUnicodeCodePoint},
      {R"("\ud83d\u0041")", ErrorKind::InvalidUnicodeCodePoint},
      {R"("\ude00")", ErrorKind::InvalidUnicodeCodePoint},
      {"\"\xff\"", ErrorKind::InvalidUnicodeCodePoint},
      {"\"\xc0\xaf\"", ErrorKind::InvalidUnicodeCodePoint},
      {"\"\xed\xa0\x80\"", ErrorKind::InvalidUnicodeCodePoint},
      {"\"abc", ErrorKind::EofWhileParsingString},
      {R"("\u12)", ErrorKind::EofWhileParsingString},
  };
  for (const auto& [text, kind] : rejected) EXPECT_EQ(error_of<std::string>(text).kind, kind) << text;
}

TEST(JsonReader, WhitespaceAndDocumentBounds) {
  EXPECT_EQ(from_str<int>(" \t\r\n 5 \t\r\n").value(), 5);
  auto e = error_of<int>("");
  EXPECT_EQ(e.kind, ErrorKind::EofWhileParsingValue);
  EXPECT_EQ(e.to_string(), "EOF while parsing a value at line 1 column 1");
  EXPECT_EQ(error_of<int>("  \n ").kind, ErrorKind::EofWhileParsingValue);
  e = error_of<jt::Single>("{\"id\":1}\n{\"id\":2}");
  EXPECT_EQ(e.kind, ErrorKind::TrailingCharacters);
  EXPECT_EQ(e.to_string(), "trailing characters at line 2 column 1");
  EXPECT_EQ(error_of<int>("\xef\xbb\xbf" "5").kind, ErrorKind::ExpectedValue);  // byte-order mark
  EXPECT_EQ(error_of<int>("\f5").kind, ErrorKind::ExpectedValue);
  EXPECT_EQ(error_of<std::vector<int>>("[1 2]").kind, ErrorKind::ExpectedListCommaOrEnd);
  EXPECT_EQ(error_of<std::vector<int>>("[1,]").kind, ErrorKind::TrailingComma);
  EXPECT_EQ(error_of<std::vector<int>>("[,1]").kind, ErrorKind::ExpectedValue);
  EXPECT_EQ(error_of<std::vector<int>>("[1").kind, ErrorKind::EofWhileParsingList);
  EXPECT_EQ(error_of<jt::Single>(R"({"id" 1})").kind, ErrorKind::ExpectedColon);
  EXPECT_EQ(error_of<jt::Single>(R"({id:1})").kind, ErrorKind::KeyMustBeAString);
  EXPECT_EQ(error_of<jt::Single>(R"({"id":1,})").kind, ErrorKind::TrailingComma);
  EXPECT_EQ(error_of<jt::Single>(R"({"id":1)").kind, ErrorKind::EofWhileParsingObject);
  EXPECT_EQ(error_of<bool>("tru").kind, ErrorKind::EofWhileParsingValue);
  EXPECT_EQ(error_of<bool>("trux").kind, ErrorKind::ExpectedValue);
  EXPECT_EQ(error_of<bool>("1").message, "invalid type: integer `1`, expected a boolean");
}

TEST(JsonReader, RecordObjects) {
  auto h = from_str<jt::HandData>(
      R"({"unknown":{"deep":[1,{"x":null}]},"score":0.5,"is_left_hand":true,"landmarks":[],"zz":"\u0041"})");
  ASSERT_TRUE(h) << h.error().to_string();
  EXPECT_TRUE(h->is_left_hand);
  EXPECT_FALSE(h->confidence);
  EXPECT_EQ(h->label, "hand");

  auto e = error_of<jt::HandData>(R"({"score":1,"is_left_hand":true,"score":2,"landmarks":[]})");
  EXPECT_EQ(e.kind, ErrorKind::DuplicateField);
  EXPECT_EQ(e.message, "duplicate field `score`");
  e = error_of<jt::HandData>(R"({"is_left_hand":true,"landmarks":[]})");
  EXPECT_EQ(e.kind, ErrorKind::MissingField);
  EXPECT_EQ(e.message, "missing field `score`");
  EXPECT_EQ(error_of<jt::Single>("{}").to_string(), "missing field `id` at line 1 column 2");
  EXPECT_EQ(fmt::format("{}", error_of<jt::Single>("{}")), "missing field `id` at line 1 column 2");
  EXPECT_EQ(kx::debug(error_of<jt::Single>("{}")), R"(Error("missing field `id`", line: 1, column: 2))");
  e = error_of<jt::Single>(R"({"id":"x"})");
  EXPECT_EQ(e.to_string(), "invalid type: string \"x\", expected u32 at line 1 column 9");
  EXPECT_EQ(error_of<jt::Single>("5").message, "invalid type: integer `5`, expected struct Single");
  // A malformed unknown value is still an error.
  EXPECT_EQ(error_of<jt::Single>(R"({"id":1,"x":[1,]})").kind, ErrorKind::TrailingComma);

  // Defaults: missing fields take the record's default or the named function.
  auto d = from_str<jt::Defaults>(R"({"a":1})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->list, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(d->maybe.has_value());  // an optional left out is absent
  d = from_str<jt::Defaults>(R"({"a":1,"may-be":4,"maybe":5})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->maybe, 4);
}

TEST(JsonReader, RecordArrays) {
  auto h = from_str<jt::HandData>(R"([true,0.5,null,[1,2],"x"])");
  ASSERT_TRUE(h) << h.error().to_string();
  EXPECT_EQ(h->label, "x");
  h = from_str<jt::HandData>(R"([true,0.5,null,[1,2]])");  // trailing defaulted field left out
  ASSERT_TRUE(h) << h.error().to_string();
  EXPECT_EQ(h->label, "hand");

  auto e = error_of<jt::HandData>(R"([true,0.5,null])");
  EXPECT_EQ(e.kind, ErrorKind::InvalidLength);
  EXPECT_EQ(e.message, "invalid length 3, expected struct HandData with 5 elements");
  EXPECT_EQ(error_of<jt::Single>("[]").message, "invalid length 0, expected struct Single with 1 element");
  EXPECT_EQ(error_of<jt::HandData>(R"([true,0.5,null,[],"x",1])").kind, ErrorKind::TrailingCharacters);
  EXPECT_EQ(error_of<jt::HandData>(R"([true,0.5,null,[],"x",])").kind, ErrorKind::TrailingComma);
  EXPECT_EQ(error_of<jt::Message>(R"({"Move":[1]})").message,
            "invalid length 1, expected struct variant Message::Move with 2 elements");
}

TEST(JsonReader, FixedArraysAndGroups) {
  EXPECT_EQ((from_str<std::array<int, 3>>("[1,2,3]").value()), (std::array<int, 3>{1, 2, 3}));
  auto e = error_of<std::array<int, 3>>("[1,2]");
  EXPECT_EQ(e.kind, ErrorKind::InvalidLength);
  EXPECT_EQ(e.message, "invalid length 2, expected an array of length 3");
  EXPECT_EQ((error_of<std::array<int, 3>>("[1,2,3,4]").kind), ErrorKind::TrailingCharacters);
  EXPECT_EQ((from_str<std::pair<std::string, bool>>(R"(["a",true])").value()), (std::pair<std::string, bool>{"a", true}));
  EXPECT_EQ((error_of<std::tuple<int, int>>("[1]").message), "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ(from_str<std::vector<int>>(" [ ] ").value(), std::vector<int>{});
  EXPECT_EQ(from_str<std::vector<bool>>("[true,false]").value(), (std::vector<bool>{true, false}));
}

TEST(JsonReader, Enumerations) {
  using namespace jt::msg;
  EXPECT_TRUE(std::holds_alternative<Ping>(from_str<jt::Message>(R"("Ping")").value()));
  EXPECT_TRUE(std::holds_alternative<Ping>(from_str<jt::Message>(R"({"Ping":null})").value()));
  EXPECT_TRUE(std::holds_alternative<Ping>(from_str<jt::Message>(R"( { "Ping" : null } )").value()));
  EXPECT_EQ(std::get<ShowPopup>(from_str<jt::Message>(R"({"ShowPopup":"hi"})").value()).text, "hi");
  auto k = from_str<jt::Message>(R"({"KeyboardInput":["KeyW",true]})");
  ASSERT_TRUE(k);
  EXPECT_TRUE(std::get<KeyboardInput>(*k).pressed);
  EXPECT_EQ(std::get<Move>(from_str<jt::Message>(R"({"Move":[1,2]})").value()).y, 2.0f);
  EXPECT_EQ(std::get<Move>(from_str<jt::Message>(R"({"Move":{"y":3,"x":1}})").value()).y, 3.0f);

  const std::tuple<const char*, ErrorKind, const char*> rejected[] = {
      {R"({"Ping":1})", ErrorKind::InvalidType, "invalid type: integer `1`, expected unit"},
      {R"({})", ErrorKind::ExpectedValue, "expected value"},
      {R"({"Ping":null,"Pong":null})", ErrorKind::ExpectedObjectEnd, "expected `}`"},
      {R"("ping")", ErrorKind::UnknownVariant,
       "unknown variant `ping`, expected one of `Ping`, `Pong`, `ShowPopup`, `KeyboardInput`, `Move`, `Activate`"},
      {R"({"Nope":1})", ErrorKind::UnknownVariant,
       "unknown variant `Nope`, expected one of `Ping`, `Pong`, `ShowPopup`, `KeyboardInput`, `Move`, `Activate`"},
      {R"("ShowPopup")", ErrorKind::InvalidType, "invalid type: unit variant, expected newtype variant"},
      {R"("Move")", ErrorKind::InvalidType, "invalid type: unit variant, expected struct variant"},
      {R"({"KeyboardInput":["KeyW"]})", ErrorKind::InvalidLength,
       "invalid length 1, expected tuple variant Message::KeyboardInput with 2 elements"},
      {R"({"KeyboardInput":["KeyW",true,1]})", ErrorKind::TrailingCharacters, "trailing characters"},
      {"1", ErrorKind::InvalidType, "invalid type: integer `1`, expected enum Message"},
      {"[]", ErrorKind::InvalidType, "invalid type: sequence, expected enum Message"},
      {"null", ErrorKind::InvalidType, "invalid type: null, expected enum Message"},
  };
  for (const auto& [text, kind, message] : rejected) {
    auto e = error_of<jt::Message>(text);
    EXPECT_EQ(e.kind, kind) << text;
    EXPECT_EQ(e.message, message) << text;
  }

  EXPECT_EQ(from_str<jt::Color>(R"("Blue")").value(), jt::Color::Blue);
  EXPECT_EQ(from_str<jt::Color>(R"({"Green":null})").value(), jt::Color::Green);
  EXPECT_EQ(error_of<jt::Color>("true").message, "invalid type: boolean `true`, expected a variant name");
  EXPECT_EQ(error_of<jt::Color>(R"("blue")").message, "unknown variant `blue`, expected one of `Red`, `Green`, `Blue`");
}

TEST(JsonReader, Maps) {
  auto m = from_str<std::map<std::string, int>>(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (std::map<std::string, int>{{"a", 3}, {"b", 2}}));
  auto u = from_str<std::unordered_map<jt::Color, int>>(R"({"Red":1,"Blue":2,"Red":5})");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->at(jt::Color::Red), 5);
  EXPECT_EQ((error_of<std::map<jt::Color, int>>(R"({"Pink":1})").kind), ErrorKind::UnknownVariant);
  EXPECT_EQ((from_str<std::map<std::string, int>>(R"({"\u0041":1})").value().count("A")), 1u);
}

// Nests `n` arrays inside objects of the record tree.
std::string nested_text(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += R"({"children":[)";
  for (int i = 0; i < levels; ++i) s += "]}";
  return s;
}

TEST(JsonReader, NestingLimit) {
  // Each record level opens an object and an array: 63 records = 126 levels.
  EXPECT_TRUE(from_str<jt::Nested>(nested_text(63)));
  std::string deeper = nested_text(64);  // 128 levels
  auto e = error_of<jt::Nested>(deeper);
  EXPECT_EQ(e.kind, ErrorKind::RecursionLimitExceeded);
  EXPECT_EQ(e.message, "recursion limit exceeded");

  std::string arrays127 = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(from_str<kx::json::Value>(arrays127));
  std::string arrays128 = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(error_of<kx::json::Value>(arrays128).kind, ErrorKind::RecursionLimitExceeded);
}

TEST(JsonReader, SkippedValuesNestWithoutLimitOrRecursion) {
  const std::size_t depth = 1'000'000;
  std::string text = R"({"id":1,"junk":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  auto s = from_str<jt::Single>(text);
  ASSERT_TRUE(s) << s.error().to_string();
  EXPECT_EQ(s->id, 1u);
  std::string objects = R"({"junk":)";
  for (std::size_t i = 0; i < depth; ++i) objects += R"({"a":)";
  objects += "1";
  objects.append(depth, '}');
  objects += R"(,"id":2})";
  EXPECT_EQ(from_str<jt::Single>(objects).value().id, 2u);
  // Unbalanced: the error, not a crash.
  std::string open = R"({"id":1,"junk":)" + std::string(depth, '[');
  EXPECT_EQ(error_of<jt::Single>(open).kind, ErrorKind::EofWhileParsingList);
  EXPECT_EQ(error_of<jt::Single>(R"({"id":1,"junk":[}]})").kind, ErrorKind::ExpectedValue);
  // The generic value refuses such depth with an error as well.
  EXPECT_EQ(error_of<kx::json::Value>(std::string(depth, '[')).kind, ErrorKind::RecursionLimitExceeded);
}

TEST(JsonReader, AcceptsBytes) {
  const std::uint8_t bytes[] = {'[', '1', ']'};
  EXPECT_EQ(kx::json::from_slice<std::vector<int>>(bytes).value(), std::vector<int>{1});
}

}  // namespace
