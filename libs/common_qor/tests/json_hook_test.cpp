#include <gtest/gtest.h>

#include "common_qor/json/json.hpp"

namespace geo {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};
inline void kx_json_write(kx::Tag<Vec3>, kx::json::Writer& w, const Vec3& v) { kx::json::write_group(w, v.x, v.y, v.z); }
inline kx::json::Status kx_json_read(kx::Tag<Vec3>, kx::json::Reader& r, Vec3& out) {
  return kx::json::read_group(r, "an array of length 3", out.x, out.y, out.z);
}

// A hook that reads an object by hand with the reader's primitives.
struct Range {
  int lo = 0, hi = 0;
};
inline void kx_json_write(kx::Tag<Range>, kx::json::Writer& w, const Range& v) {
  w.begin_object();
  w.key("lo");
  w.i64(v.lo);
  w.key("hi");
  w.i64(v.hi);
  w.end_object();
}
inline kx::json::Status kx_json_read(kx::Tag<Range>, kx::json::Reader& r, Range& out) {
  KX_JSON_TRY(r.begin_object("a range"));
  std::string_view key;
  for (bool first = true;;) {
    auto more = r.next_key(first, key);
    if (!more) return tl::unexpected(more.error());
    if (!*more) break;
    if (key == "lo")
      KX_JSON_TRY(r.read_integer(out.lo));
    else if (key == "hi")
      KX_JSON_TRY(r.read_integer(out.hi));
    else
      KX_JSON_TRY(r.skip_value());
  }
  if (out.lo > out.hi) return tl::unexpected(r.error_after(kx::json::ErrorKind::InvalidValue, "lo above hi"));
  return {};
}

struct Placement {
  Vec3 position;
  std::vector<Vec3> path;
  Range range;
};
KX_RECORD(Placement, KX_FIELD(position), KX_FIELD_DEFAULT(path), KX_FIELD(range))

}  // namespace geo

namespace {

TEST(JsonHooks, TypesOfOtherModules) {
  geo::Placement p{{1, 2, 3}, {{0, 0, 1}}, {1, 5}};
  std::string text = kx::json::to_string(p);
  EXPECT_EQ(text, R"({"position":[1.0,2.0,3.0],"path":[[0.0,0.0,1.0]],"range":{"lo":1,"hi":5}})");
  auto back = kx::json::from_str<geo::Placement>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(back->path[0].z, 1.0f);
  EXPECT_EQ(back->range.hi, 5);

  auto e = kx::json::from_str<geo::Placement>(R"({"position":[1,2],"range":{"lo":0,"hi":0}})");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message, "invalid length 2, expected an array of length 3");
  e = kx::json::from_str<geo::Placement>(R"({"position":[1,2,3],"range":{"lo":2,"hi":1,"x":[]}})");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind, kx::json::ErrorKind::InvalidValue);
}

}  // namespace
