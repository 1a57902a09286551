#pragma once
// Conversion between the control application's records (camelCase fields,
// this bridge's tags) and the shared records of the renderer
// (libs/common_qor, libs/ipc_messages, libs/ar_drivers). The two forms have
// the same fields in the same order; union variants and enumeration members
// are matched by name regardless of case ("rayNeo" = "RayNeo"), since their
// positions differ (the bridge's ArDeviceType puts Zembra before RayNeo).
//
// A fixed-size array receives at most as many values as it holds; missing
// values stay zero.

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ar_drivers/config.hpp"
#include "ar_drivers/events.hpp"
#include "base/type_traits.hpp"
#include "base/describe.hpp"
#include "bridge/codec.hpp"
#include "bridge/records.hpp"
#include "common_qor/cli_args.hpp"
#include "common_qor/imu_config.hpp"
#include "common_qor/rendering_window.hpp"
#include "ipc_messages/messages.hpp"

namespace kx::bridge {

namespace convert_detail {
using ::kx::is_std_array;

inline bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

template <class T>
constexpr std::string_view alt_name() {
  return describe<T>().name;
}

template <class To, class From>
bool into(To& out, const From& in, std::string& err);

template <class To, class From, std::size_t... I>
bool fields_into(To& out, const From& in, std::string& err, std::index_sequence<I...>) {
  [[maybe_unused]] constexpr auto dt = describe<To>();
  [[maybe_unused]] constexpr auto df = describe<From>();
  bool ok = true;
  ((ok = ok && into(std::get<I>(dt.fields).get(out), std::get<I>(df.fields).get(in), err)), ...);
  return ok;
}

template <class To, class From, std::size_t I = 0>
bool variant_into(To& out, const From& alt, std::string& err) {
  if constexpr (I == std::variant_size_v<To>) {
    err = "no counterpart for the variant " + std::string(alt_name<From>());
    return false;
  } else {
    using Alt = std::variant_alternative_t<I, To>;
    if (same_name(alt_name<Alt>(), alt_name<From>())) {
      if constexpr (describe<Alt>().field_count == describe<From>().field_count) {
        Alt a{};
        if (!fields_into(a, alt, err, std::make_index_sequence<describe<Alt>().field_count>{})) return false;
        out = To(std::in_place_index<I>, std::move(a));
        return true;
      } else {
        err = "the variant " + std::string(alt_name<From>()) + " has other fields";
        return false;
      }
    }
    return variant_into<To, From, I + 1>(out, alt, err);
  }
}

template <class To, class From>
bool into(To& out, const From& in, std::string& err) {
  if constexpr (std::is_arithmetic_v<To> && std::is_arithmetic_v<From>) {
    out = static_cast<To>(in);
    return true;
  } else if constexpr (std::is_same_v<To, std::string> && std::is_same_v<From, std::string>) {
    out = in;
    return true;
  } else if constexpr (is_optional_v<To> && is_optional_v<From>) {
    if (!in) {
      out.reset();
      return true;
    }
    typename To::value_type v{};
    if (!into(v, *in, err)) return false;
    out = std::move(v);
    return true;
  } else if constexpr (::kx::is_vector<To>::value && ::kx::is_vector<From>::value) {
    out.clear();
    out.reserve(in.size());
    for (const auto& item : in) {
      typename To::value_type v{};
      if (!into(v, item, err)) return false;
      out.push_back(std::move(v));
    }
    return true;
  } else if constexpr (is_std_array<To>::value && ::kx::is_vector<From>::value) {
    out = {};
    std::size_t n = std::min(out.size(), in.size());
    for (std::size_t i = 0; i < n; ++i)
      if (!into(out[i], in[i], err)) return false;
    return true;
  } else if constexpr (::kx::is_vector<To>::value && is_std_array<From>::value) {
    out.assign(in.begin(), in.end());
    return true;
  } else if constexpr (::kx::is_pair<To>::value && ::kx::is_pair<From>::value) {
    return into(out.first, in.first, err) && into(out.second, in.second, err);
  } else if constexpr (NamedEnum<To> && NamedEnum<From>) {
    auto name = enum_name(in);
    for (const auto& n : kx_enum_names(Tag<To>{}))
      if (same_name(n.name, name)) {
        out = n.value;
        return true;
      }
    err = "no counterpart for the member " + std::string(name);
    return false;
  } else if constexpr (::kx::is_variant<To>::value && ::kx::is_variant<From>::value) {
    return std::visit([&](const auto& alt) { return variant_into<To>(out, alt, err); }, in);
  } else if constexpr (Described<To> && Described<From>) {
    if constexpr (describe<To>().field_count == describe<From>().field_count) {
      return fields_into(out, in, err, std::make_index_sequence<describe<To>().field_count>{});
    } else {
      err = "records with other fields";
      return false;
    }
  } else {
    // Only reached for variants of the same name whose fields differ.
    err = "no conversion between these types";
    return false;
  }
}
}  // namespace convert_detail

/// Converts between the two forms of one record.
template <class To, class From>
tl::expected<To, std::string> convert(const From& from) {
  To out{};
  std::string err;
  if (!convert_detail::into(out, from, err)) return tl::unexpected(std::move(err));
  return out;
}

}  // namespace kx::bridge
