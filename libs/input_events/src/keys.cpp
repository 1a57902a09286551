#include "input_events/keys.hpp"

#include <array>

#include <fmt/format.h>

namespace kx::input_events {
namespace {

struct KeyCodes {
  std::int32_t vk;
  std::int32_t scan;
};

using detail::kNone;

constexpr KeyCodes kCodes[] = {
#define KX_INPUT_KEY_CODES_(name, vk, scan) {vk, scan},
    KX_INPUT_KEYS(KX_INPUT_KEY_CODES_)
#undef KX_INPUT_KEY_CODES_
};
static_assert(std::size(kCodes) == 145);

// Virtual-key codes 0..226 to the first named key that has the code, or -1.
constexpr std::size_t kVkTableSize = 227;
constexpr auto kVkTable = [] {
  std::array<std::int16_t, kVkTableSize> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < std::size(kCodes); ++i) {
    std::int32_t vk = kCodes[i].vk;
    if (vk >= 0 && static_cast<std::size_t>(vk) < kVkTableSize && table[static_cast<std::size_t>(vk)] < 0)
      table[static_cast<std::size_t>(vk)] = static_cast<std::int16_t>(i);
  }
  return table;
}();

std::optional<std::uint32_t> code_of(std::int32_t code) {
  if (code == kNone) return std::nullopt;
  return static_cast<std::uint32_t>(code);
}

}  // namespace

InputKey key_from_vk(std::uint16_t vk) {
  if (vk < kVkTableSize && kVkTable[vk] >= 0) return static_cast<Key>(kVkTable[vk]);
  return UnknownKey{vk};
}

std::optional<std::uint32_t> vk_of_key(const InputKey& key) {
  if (const auto* k = std::get_if<Key>(&key)) return code_of(kCodes[static_cast<std::size_t>(*k)].vk);
  if (const auto* u = std::get_if<UnknownKey>(&key)) return u->code;
  return std::nullopt;
}

std::optional<std::uint32_t> scan_code_of_key(const InputKey& key) {
  if (const auto* k = std::get_if<Key>(&key)) return code_of(kCodes[static_cast<std::size_t>(*k)].scan);
  if (const auto* u = std::get_if<UnknownKey>(&key)) return u->code;
  return std::nullopt;
}

std::string to_text(const InputKey& key) {
  if (const auto* k = std::get_if<Key>(&key)) return std::string(kx::enum_name(*k));
  if (const auto* u = std::get_if<UnknownKey>(&key)) return fmt::format("Unknown({})", u->code);
  return kx::debug(std::get<RawKey>(key));
}

void kx_debug(kx::Tag<InputKey>, kx::DebugWriter& w, const InputKey& key) { w.raw(to_text(key)); }

}  // namespace kx::input_events
