#pragma once
// Small records shared by the codec's tests.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/describe.hpp"

namespace jt {

enum class Color { Red, Green, Blue };
KX_ENUM(Color, Red, Green, Blue)

struct HandData {
  bool is_left_hand = false;
  float score = 0;
  std::optional<float> confidence;
  std::vector<float> landmarks;
  std::string label = "hand";
};
KX_RECORD(HandData, KX_FIELD(is_left_hand), KX_FIELD(score), KX_FIELD(confidence), KX_FIELD(landmarks),
          KX_FIELD_DEFAULT(label))

struct Single {
  std::uint32_t id = 0;
};
KX_RECORD(Single, KX_FIELD(id))

struct Window {
  std::uint64_t id = 0;
  std::string name;
  std::array<float, 3> position{};
  std::pair<int, int> size{};
  Color color = Color::Red;
  std::optional<std::string> title;
  std::map<std::string, int> tags;
  std::unordered_map<Color, double> weights;
};
KX_RECORD(Window, KX_FIELD(id), KX_FIELD(name), KX_FIELD(position), KX_FIELD(size), KX_FIELD(color),
          KX_FIELD(title), KX_FIELD_DEFAULT(tags), KX_FIELD_DEFAULT(weights))

inline std::vector<int> three() { return {1, 2, 3}; }
struct Defaults {
  int a = 0;
  std::vector<int> list = three();
  std::optional<int> maybe = 7;
};
KX_RECORD(Defaults, KX_FIELD(a), KX_FIELD_DEFAULT_WITH(list, three), KX_FIELD_AS(maybe, "may-be"))

namespace msg {
struct Ping {};
KX_VARIANT_UNIT(Ping)
struct Pong {};
KX_VARIANT_UNIT(Pong)
struct ShowPopup {
  std::string text;
};
KX_VARIANT_NEWTYPE(ShowPopup, text)
struct KeyboardInput {
  std::string key;
  bool pressed = false;
};
KX_VARIANT_TUPLE(KeyboardInput, key, pressed)
struct Move {
  float x = 0;
  float y = 0;
};
KX_VARIANT_STRUCT(Move, KX_FIELD(x), KX_FIELD(y))
struct Activate {
  Window window;
};
KX_VARIANT_NEWTYPE(Activate, window)
using Message = std::variant<Ping, Pong, ShowPopup, KeyboardInput, Move, Activate>;
KX_VARIANT_ENUM(Message)
}  // namespace msg
using msg::Message;

struct Floats {
  float f = 0;
  double d = 0;
  std::optional<float> of;
};
KX_RECORD(Floats, KX_FIELD(f), KX_FIELD(d), KX_FIELD(of))

struct Ints {
  std::uint8_t u8 = 0;
  std::uint32_t u32 = 0;
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
};
KX_RECORD(Ints, KX_FIELD(u8), KX_FIELD(u32), KX_FIELD(i32), KX_FIELD(i64), KX_FIELD(u64))

struct Nested {
  std::vector<Nested> children;
  int value = 0;
};
KX_RECORD(Nested, KX_FIELD_DEFAULT(children), KX_FIELD_DEFAULT(value))

}  // namespace jt
