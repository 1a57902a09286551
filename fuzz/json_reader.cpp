// Feeds arbitrary bytes to the JSON reader as a few representative record
// types and as the generic Value. Whatever reads must write (compact and
// pretty) to a text that reads back to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "common_qor/json/json.hpp"

namespace fz {

enum class Mode { Flat, Curved, Grid };
KX_ENUM(Mode, Flat, Curved, Grid)

struct Window {
  std::uint64_t id = 0;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;
  std::optional<std::string> title;
  float scale = 1;
  std::array<float, 3> position{};
};
KX_RECORD(Window, KX_FIELD(id), KX_FIELD(name), KX_FIELD(x), KX_FIELD(y), KX_FIELD(width), KX_FIELD(height),
          KX_FIELD(primary), KX_FIELD(title), KX_FIELD_DEFAULT(scale), KX_FIELD_DEFAULT(position))

struct Settings {
  Mode mode = Mode::Flat;
  double fov = 90;
  std::vector<Window> windows;
  std::unordered_map<std::string, std::vector<std::uint8_t>> layouts;
  std::map<Mode, std::pair<std::int64_t, bool>> per_mode;
  std::optional<kx::json::Value> extra;
};
KX_RECORD(Settings, KX_FIELD_DEFAULT(mode), KX_FIELD_DEFAULT(fov), KX_FIELD_DEFAULT(windows),
          KX_FIELD_DEFAULT(layouts), KX_FIELD_DEFAULT(per_mode), KX_FIELD(extra))

namespace message {
struct Ping {};
KX_VARIANT_UNIT(Ping)
struct Activate {
  Window window;
};
KX_VARIANT_NEWTYPE(Activate, window)
struct KeyboardInput {
  std::string key;
  bool pressed = false;
};
KX_VARIANT_TUPLE(KeyboardInput, key, pressed)
struct UpdateImu {
  std::array<float, 4> quaternion{};
  std::optional<std::array<float, 3>> position;
};
KX_VARIANT_STRUCT(UpdateImu, KX_FIELD(quaternion), KX_FIELD(position))
using Message = std::variant<Ping, Activate, KeyboardInput, UpdateImu>;
KX_VARIANT_ENUM(Message)
}  // namespace message

// A record without fields: every member of its object is skipped.
struct Empty {};
KX_RECORD(Empty)

// Whatever reads as a Value must also be skipped as an unknown member, and
// what cannot be skipped cannot read as a Value.
void skip_agrees_with_value(std::string_view text) {
  const bool value_ok = kx::json::from_str<kx::json::Value>(text).has_value();
  std::string wrapped = "{\"unknown\":";
  wrapped.append(text);
  wrapped.append("\n}");
  const bool skip_ok = kx::json::from_str<Empty>(wrapped).has_value();
  if (value_ok && !skip_ok) std::abort();
}

template <class T>
void round_trip(std::string_view text) {
  auto first = kx::json::from_str<T>(text);
  if (!first) {
    // Every error carries a position inside (or just after) the text.
    if (first.error().line == 0 || first.error().column == 0) std::abort();
    return;
  }
  const std::string compact = kx::json::to_string(*first);
  const std::string pretty = kx::json::to_string_pretty(*first);
  for (const std::string* written : {&compact, &pretty}) {
    auto again = kx::json::from_str<T>(*written);
    if (!again) std::abort();
    if (kx::json::to_string(*again) != compact) std::abort();
  }
}

}  // namespace fz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  fz::round_trip<fz::Window>(text);
  fz::round_trip<fz::Settings>(text);
  fz::round_trip<fz::message::Message>(text);
  fz::round_trip<kx::json::Value>(text);
  fz::round_trip<std::vector<double>>(text);
  fz::skip_agrees_with_value(text);
  return 0;
}
