#include "input_events/bindable_key.hpp"

namespace kx::input_events {

static_assert(kKeyCodeCount == 195);

std::optional<BindableKey> bindable_key_from_name(std::string_view name) {
  auto code = kx::enum_from_name<KeyCode>(name);
  if (!code || *code == KeyCode::Unidentified) return std::nullopt;
  return BindableKey(*code);
}

void kx_debug(kx::Tag<BindableKey>, kx::DebugWriter& w, const BindableKey& key) {
  if (key.code != KeyCode::Unidentified) {
    w.raw(kx::enum_name(key.code));
    return;
  }
  w.begin("Unidentified(");
  w.element(key.native);
  w.end(")");
}

}  // namespace kx::input_events
