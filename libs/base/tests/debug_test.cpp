#include "base/debug.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace demo {
enum class Mode { Plain, Fusion };
KX_ENUM(Mode, Plain, Fusion)

struct Inner {
  float x = 0;
  std::optional<std::string> label;
};
KX_RECORD(Inner, KX_FIELD(x), KX_FIELD(label))

struct Outer {
  std::uint32_t id = 0;
  std::vector<Inner> items;
  Mode mode = Mode::Plain;
  std::array<double, 2> pair{};
};
KX_RECORD(Outer, KX_FIELD(id), KX_FIELD_DEFAULT(items), KX_FIELD(mode), KX_FIELD(pair))

namespace cmd {
struct Recenter {};
KX_VARIANT_UNIT(Recenter)
struct SetMode {
  Mode value;
};
KX_VARIANT_NEWTYPE(SetMode, value)
struct Move {
  float x;
  float y;
};
KX_VARIANT_TUPLE(Move, x, y)
struct Resize {
  float w;
  float h;
};
KX_VARIANT_STRUCT(Resize, KX_FIELD(w), KX_FIELD(h))
using Command = std::variant<Recenter, SetMode, Move, Resize>;
KX_VARIANT_ENUM(Command)
}  // namespace cmd
}  // namespace demo

TEST(Debug, Records) {
  demo::Outer o{7, {{2000.0f, std::nullopt}, {0.5f, "a\"b\n"}}, demo::Mode::Fusion, {1.0, -0.25}};
  EXPECT_EQ(kx::debug(o),
            "Outer { id: 7, items: [Inner { x: 2000.0, label: None }, Inner { x: 0.5, label: Some(\"a\\\"b\\n\") }], "
            "mode: Fusion, pair: [1.0, -0.25] }");
}

TEST(Debug, PrettyRecord) {
  demo::Inner i{1.0f, "x"};
  EXPECT_EQ(kx::debug_pretty(i), "Inner {\n    x: 1.0,\n    label: Some(\n        \"x\",\n    ),\n}");
  EXPECT_EQ(kx::debug_pretty(std::vector<int>{}), "[]");
}

TEST(Debug, Variants) {
  using demo::cmd::Command;
  EXPECT_EQ(kx::debug(Command{demo::cmd::Recenter{}}), "Recenter");
  EXPECT_EQ(kx::debug(Command{demo::cmd::SetMode{demo::Mode::Plain}}), "SetMode(Plain)");
  EXPECT_EQ(kx::debug(Command{demo::cmd::Move{1, 2.5f}}), "Move(1.0, 2.5)");
  EXPECT_EQ(kx::debug(Command{demo::cmd::Resize{3, 4}}), "Resize { w: 3.0, h: 4.0 }");
  EXPECT_EQ(kx::variant_name(Command{demo::cmd::Move{}}), "Move");
}

TEST(Debug, Floats) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {{2000.0, "2000.0"}, {0.1, "0.1"},     {0.0001, "0.0001"}, {0.00001, "1e-5"},
                        {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {-0.0, "-0.0"}, {1.5e-7, "1.5e-7"},
                        {std::numeric_limits<double>::infinity(), "inf"}};
  for (const auto& c : cases) EXPECT_EQ(kx::debug(c.v), c.text) << c.text;
  EXPECT_EQ(kx::debug(1.0f / 3.0f), "0.33333334");
  EXPECT_EQ(kx::debug(std::nan("")), "NaN");
}
