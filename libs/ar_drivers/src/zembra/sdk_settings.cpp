// Settings of Zembra glasses through the glasses SDK library, and the texts
// of the library's result codes.

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "sdk_driver.hpp"

namespace kx::ar_drivers::zembra {
namespace {

/// A setting value and the library's code for it.
struct ModeCode {
  std::uint8_t value;
  int code;
};
// '1', '4', '2', 'E'
constexpr std::array kDisplayModeCodes{ModeCode{0, 0x31}, ModeCode{1, 0x34}, ModeCode{2, 0x32}, ModeCode{3, 0x45}};
// Value 4 has no code.
constexpr std::array kNativeDisplayModeCodes{ModeCode{0, 0x31}, ModeCode{1, 0x33}, ModeCode{2, 0x3A},
                                             ModeCode{3, 0x3C}, ModeCode{5, 0x40}, ModeCode{6, 0x42}};

template <std::size_t N>
std::optional<int> code_of(const std::array<ModeCode, N>& table, std::uint8_t value) {
  for (const auto& m : table)
    if (m.value == value) return m.code;
  return std::nullopt;
}

template <std::size_t N>
std::optional<std::uint8_t> value_of(const std::array<ModeCode, N>& table, int code) {
  for (const auto& m : table)
    if (m.code == code) return m.value;
  return std::nullopt;
}

/// Largest brightness and volume levels per model (none: not adjustable).
struct ModelLimits {
  ZembraModel model;
  std::optional<std::uint8_t> brightness;
  std::optional<std::uint8_t> volume;
};
constexpr std::array kModelLimits{
    ModelLimits{ZembraModel::Arvo, 6, 7},       ModelLimits{ZembraModel::ArvoBrisk, std::nullopt, std::nullopt},
    ModelLimits{ZembraModel::Quill, 8, 8},      ModelLimits{ZembraModel::Pema, 8, 8},
    ModelLimits{ZembraModel::PemaQuill, 8, 8},  ModelLimits{ZembraModel::PemaDovin, 8, 8},
    ModelLimits{ZembraModel::PemaSorrel, 8, 8}, ModelLimits{ZembraModel::Korr, 8, 15},
};
static_assert(kModelLimits.size() == kZembraModels.size());

const ModelLimits& limits_of(ZembraModel model) { return kModelLimits[static_cast<std::size_t>(model)]; }

/// The library's film level (0..1) as one of eight steps; NaN gives 0.
std::uint8_t film_steps(float level) {
  const float steps = level * 8.0f;
  if (!(steps > 0.0f)) return 0;
  if (steps >= 8.0f) return 8;
  return static_cast<std::uint8_t>(std::lround(steps));
}

std::uint8_t low_byte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

/// A getter's result: negative is the library's error code.
GlassesResult<int> checked(GlassesResult<int> result) {
  if (!result) return result;
  if (*result < 0) return tl::unexpected(zembra_sdk_error(*result));
  return result;
}

GlassesResult<void> set_result(GlassesResult<int> result) {
  if (!result) return tl::unexpected(result.error());
  if (*result != 0) return tl::unexpected(zembra_sdk_error(*result));
  return {};
}

GlassesError unknown_value(std::string_view what, int value) {
  return GlassesError::other_string(fmt::format("Unknown {}: {}", what, value));
}

}  // namespace

GlassesError zembra_sdk_error(int code) {
  std::string_view meaning;
  switch (code) {
    case -1: meaning = "invalid parameter"; break;
    case -2: meaning = "USB unavailable"; break;
    case -3: meaning = "USB execution error"; break;
    case -4: meaning = "not supported"; break;
    case -5: meaning = "no data"; break;
    case -6: meaning = "data parse error"; break;
    case -7: meaning = "device rejected"; break;
    case -8: meaning = "calibration init error"; break;
    case -9: meaning = "serial fetch error"; break;
    case -10: meaning = "invalid state"; break;
    case -99: meaning = "unknown error"; break;
    default: meaning = "unknown Zembra SDK error"; break;
  }
  return GlassesError::other_string(fmt::format("{} ({})", meaning, code));
}

bool ZembraOfficialDriver::native_mode_on() {
  auto r = call_export(p_.library->xr_device_provider_native_get_mode, p_.handle);
  return r && *r == 1;
}

std::vector<SettingKind> ZembraOfficialDriver::supported_settings() {
  std::vector<SettingKind> kinds;
  if (p_.model != ZembraModel::ArvoBrisk) {
    kinds.push_back(SettingKind::Brightness);
    kinds.push_back(SettingKind::Volume);
  }
  kinds.push_back(SettingKind::FilmMode);
  if (p_.device_type == 1 && native_mode_on()) {
    kinds.insert(kinds.end(), {SettingKind::NativeDof, SettingKind::NativeDisplaySize, SettingKind::NativeDisplayMode,
                               SettingKind::NativeDisplayDistance});
  } else {
    kinds.push_back(SettingKind::DisplayMode);
  }
  return kinds;
}

std::optional<std::uint8_t> ZembraOfficialDriver::setting_max(SettingKind kind) {
  switch (kind) {
    case SettingKind::Brightness: return limits_of(p_.model).brightness;
    case SettingKind::Volume: return limits_of(p_.model).volume;
    case SettingKind::FilmMode: return p_.device_type == 1 ? 8 : 1;
    case SettingKind::NativeDisplayDistance:
      if (p_.device_type == 1 && native_mode_on()) return 10;
      return std::nullopt;
    case SettingKind::DisplayMode:
    case SettingKind::NativeDof:
    case SettingKind::NativeDisplaySize:
    case SettingKind::NativeDisplayMode: return std::nullopt;
  }
  return std::nullopt;
}

GlassesResult<GlassesSetting> ZembraOfficialDriver::get_setting(SettingKind kind) {
  const auto supported = supported_settings();
  if (std::find(supported.begin(), supported.end(), kind) == supported.end())
    return tl::unexpected(GlassesError::not_supported());
  auto& lib = *p_.library;
  void* h = p_.handle;
  const auto setting = [kind](std::uint8_t value) { return GlassesSetting{kind, value}; };
  switch (kind) {
    case SettingKind::Brightness:
      return checked(call_export(lib.xr_device_provider_get_brightness_level, h)).map(low_byte).map(setting);
    case SettingKind::Volume:
      return checked(call_export(lib.xr_device_provider_get_volume_level, h)).map(low_byte).map(setting);
    case SettingKind::DisplayMode: {
      auto code = checked(call_export(lib.xr_device_provider_get_display_mode, h));
      if (!code) return tl::unexpected(code.error());
      if (auto v = value_of(kDisplayModeCodes, *code)) return setting(*v);
      return tl::unexpected(unknown_value("bypass display mode", *code));
    }
    case SettingKind::FilmMode: {
      float level = 0.0f;
      auto r = call_export(lib.xr_device_provider_get_film_mode, h, &level);
      if (!r) return tl::unexpected(r.error());
      if (*r != 0) return tl::unexpected(zembra_sdk_error(*r));
      if (p_.device_type == 1) return setting(film_steps(level));
      return setting(level > 0.0f ? 1 : 0);
    }
    case SettingKind::NativeDof: {
      auto dof = checked(call_export(lib.xr_device_provider_native_get_dof, h));
      if (!dof) return tl::unexpected(dof.error());
      if (*dof > 2) return tl::unexpected(unknown_value("native DOF mode", *dof));
      return setting(static_cast<std::uint8_t>(*dof));
    }
    case SettingKind::NativeDisplaySize: {
      auto size = checked(call_export(lib.xr_device_provider_native_get_display_size, h));
      if (!size) return tl::unexpected(size.error());
      if (*size > 4) return tl::unexpected(unknown_value("native display size", *size));
      return setting(static_cast<std::uint8_t>(*size));
    }
    case SettingKind::NativeDisplayMode: {
      auto code = checked(call_export(lib.xr_device_provider_native_get_display_mode, h));
      if (!code) return tl::unexpected(code.error());
      if (auto v = value_of(kNativeDisplayModeCodes, *code)) return setting(*v);
      return tl::unexpected(unknown_value("native display mode", *code));
    }
    case SettingKind::NativeDisplayDistance:
      return checked(call_export(lib.xr_device_provider_native_get_display_distance, h)).map(low_byte).map(setting);
  }
  return tl::unexpected(GlassesError::not_supported());
}

GlassesResult<void> ZembraOfficialDriver::set_setting(GlassesSetting s) {
  auto& lib = *p_.library;
  void* h = p_.handle;
  const int value = s.value;
  switch (s.kind) {
    case SettingKind::Brightness: return set_result(call_export(lib.xr_device_provider_set_brightness_level, h, value));
    case SettingKind::Volume: return set_result(call_export(lib.xr_device_provider_set_volume_level, h, value));
    case SettingKind::DisplayMode: {
      const auto code = code_of(kDisplayModeCodes, s.value);
      if (!code) return tl::unexpected(GlassesError::not_supported());
      return set_result(call_export(lib.xr_device_provider_set_display_mode, h, *code));
    }
    case SettingKind::FilmMode: {
      const float level =
          p_.device_type == 1 ? static_cast<float>(s.value) / 8.0f : (s.value != 0 ? 1.0f : 0.0f);
      return set_result(call_export(lib.xr_device_provider_set_film_mode, h, level));
    }
    case SettingKind::NativeDof: return set_result(call_export(lib.xr_device_provider_native_set_dof, h, value));
    case SettingKind::NativeDisplaySize:
      return set_result(call_export(lib.xr_device_provider_native_set_display_size, h, value));
    case SettingKind::NativeDisplayMode: {
      const auto code = code_of(kNativeDisplayModeCodes, s.value);
      if (!code) return tl::unexpected(GlassesError::not_supported());
      return set_result(call_export(lib.xr_device_provider_native_set_display_mode, h, *code));
    }
    case SettingKind::NativeDisplayDistance:
      return set_result(call_export(lib.xr_device_provider_native_set_display_distance, h, value));
  }
  return tl::unexpected(GlassesError::not_supported());
}

}  // namespace kx::ar_drivers::zembra
