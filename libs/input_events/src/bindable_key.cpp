#include "input_events/bindable_key.hpp"

#include <string>
#include <vector>

#include "common_qor/json/codec.hpp"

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

void kx_json_write(kx::Tag<BindableKey>, kx::json::Writer& w, const BindableKey& key) {
  if (key.code != KeyCode::Unidentified) {
    w.string(kx::enum_name(key.code));
    return;
  }
  w.begin_object();
  w.key("Unidentified");
  kx::json::write_value(w, key.native);
  w.end_object();
}

namespace {

std::vector<std::string_view> key_code_names() {
  std::vector<std::string_view> names;
  names.reserve(kKeyCodeCount);
  for (const auto& n : kKeyCodeNames) names.push_back(n.name);
  return names;
}

}  // namespace

kx::json::Status kx_json_read(kx::Tag<BindableKey>, kx::json::Reader& r, BindableKey& out) {
  using kx::json::Kind;
  std::string_view name;
  const Kind kind = r.peek();
  if (kind == Kind::String) {
    KX_JSON_TRY(r.read_str(name));
    auto code = kx::enum_from_name<KeyCode>(name);
    if (!code) return tl::unexpected(r.unknown_variant(name, key_code_names()));
    if (*code == KeyCode::Unidentified) return tl::unexpected(r.invalid_type_of("unit variant", "newtype variant"));
    out = BindableKey(*code);
    return {};
  }
  if (kind != Kind::Object) return tl::unexpected(r.invalid_type("enum BindableKey"));
  KX_JSON_TRY(r.begin_object("enum"));
  bool first = true;
  auto more = r.next_key(first, name);
  if (!more) return tl::unexpected(std::move(more).error());
  if (!*more) return tl::unexpected(r.error_after(kx::json::ErrorKind::ExpectedValue, "expected value"));
  auto code = kx::enum_from_name<KeyCode>(name);
  if (!code) return tl::unexpected(r.unknown_variant(name, key_code_names()));
  if (*code == KeyCode::Unidentified) {
    NativeKeyId id;
    KX_JSON_TRY(kx::json::read_value(r, id));
    out = BindableKey::unidentified(id);
  } else {
    KX_JSON_TRY(r.read_null("unit"));
    out = BindableKey(*code);
  }
  return r.end_object();
}

}  // namespace kx::input_events
