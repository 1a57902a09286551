#pragma once
// How the renderer's stored records that this library reads and writes go
// into their files: their JSON form through the shared codec.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "common_qor/display_setup.hpp"
#include "common_qor/imu_config.hpp"
#include "common_qor/json/json.hpp"
#include "persistent/format.hpp"

namespace kx::native::detail {
template <class T>
struct StoredJson {
  static tl::expected<std::string, persistent::JsonError> write(const T& value, bool pretty) {
    return pretty ? json::to_string_pretty(value) : json::to_string(value);
  }
  static tl::expected<T, persistent::JsonError> read(std::string_view text) {
    auto value = json::from_str<T>(text);
    if (!value) return tl::unexpected(persistent::JsonError{value.error().message, value.error().line, value.error().column});
    return std::move(*value);
  }
};
}  // namespace kx::native::detail

template <>
struct kx::persistent::JsonCodec<kx::common_qor::ImuConfig> : kx::native::detail::StoredJson<kx::common_qor::ImuConfig> {};
template <>
struct kx::persistent::JsonCodec<kx::common_qor::ZiVivazDisplaySetup>
    : kx::native::detail::StoredJson<kx::common_qor::ZiVivazDisplaySetup> {};
