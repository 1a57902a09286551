#pragma once
// Zembra glasses: the model table, the back-end interface, the driver that
// wraps a back end, and its selection for the factory.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ar_drivers/config.hpp"
#include "ar_drivers/driver_registry.hpp"
#include "ar_drivers/glasses_driver.hpp"
#include "ar_drivers/hid_manager.hpp"

namespace kx::ar_drivers::zembra {

enum class ZembraModel : std::uint8_t { Arvo, ArvoBrisk, Quill, Pema, PemaQuill, PemaDovin, PemaSorrel, Korr };

struct ZembraModelInfo {
  ZembraModel model;
  std::array<std::uint16_t, 3> product_ids;  // 0: unused slot
  std::string_view name;
  float pitch_adjustment;  // degrees
  bool hid_backend_allowed;
};

inline constexpr std::array kZembraModels{
    ZembraModelInfo{ZembraModel::Arvo, {0x1011, 0x1013, 0x1017}, "Zembra Arvo", 6.0f, true},
    ZembraModelInfo{ZembraModel::ArvoBrisk, {0x1015, 0x101B, 0}, "Zembra Arvo Brisk", 6.0f, true},
    ZembraModelInfo{ZembraModel::Quill, {0x1019, 0x101D, 0}, "Zembra Quill", 3.0f, true},
    ZembraModelInfo{ZembraModel::Pema, {0x1131, 0, 0}, "Zembra Pema", -8.5f, true},
    ZembraModelInfo{ZembraModel::PemaQuill, {0x1121, 0x1141, 0}, "Zembra Pema Quill", -8.5f, true},
    ZembraModelInfo{ZembraModel::PemaDovin, {0x1151, 0, 0}, "Zembra Pema Dovin", -8.5f, true},
    ZembraModelInfo{ZembraModel::PemaSorrel, {0x1101, 0x1104, 0}, "Zembra Pema Sorrel", 0.0f, false},
    ZembraModelInfo{ZembraModel::Korr, {0x1201, 0x1211, 0}, "Zembra Korr", -8.5f, false},
};

const ZembraModelInfo& model_info(ZembraModel model);
std::optional<ZembraModel> zembra_model_from_pid(std::uint16_t product_id);

/// What the two Zembra back ends (glasses SDK library, own HID protocol) do.
class ZembraBackend {
 public:
  virtual ~ZembraBackend() = default;
  virtual GlassesResult<GlassesEvent> read_event() = 0;
  virtual void reset_pose(const PoseReset&) {}
  virtual std::optional<std::string_view> serial() const { return std::nullopt; }
  virtual std::optional<CameraFrame> poll_camera_frame() { return std::nullopt; }
  virtual std::optional<CameraImage> camera_image() { return std::nullopt; }
  virtual std::vector<SettingKind> supported_settings() { return {}; }
  virtual std::optional<std::uint8_t> setting_max(SettingKind) { return std::nullopt; }
  virtual GlassesResult<void> set_setting(GlassesSetting) { return tl::unexpected(GlassesError::not_implemented()); }
  virtual GlassesResult<GlassesSetting> get_setting(SettingKind) {
    return tl::unexpected(GlassesError::not_implemented());
  }
};

/// The `GlassesDriver` of Zembra glasses over one back end.
class ZembraDriver final : public GlassesDriver {
 public:
  ZembraDriver(std::unique_ptr<ZembraBackend> backend, std::uint16_t product_id, ZembraModel model)
      : backend_(std::move(backend)), product_id_(product_id), model_(model) {}

  GlassesResult<GlassesEvent> read_event() override { return backend_->read_event(); }
  GlassesResult<std::string> serial() override;
  std::string_view name() const override { return model_info(model_).name; }
  std::vector<SettingKind> supported_settings() override { return backend_->supported_settings(); }
  std::optional<std::uint8_t> setting_max(SettingKind kind) override { return backend_->setting_max(kind); }
  GlassesResult<void> set_setting(GlassesSetting s) override { return backend_->set_setting(s); }
  GlassesResult<GlassesSetting> get_setting(SettingKind kind) override { return backend_->get_setting(kind); }
  void reset_pose(const PoseReset& reset) override { backend_->reset_pose(reset); }
  std::optional<float> pitch_adjustment() const override { return model_info(model_).pitch_adjustment; }
  std::optional<CameraImage> camera_image() override { return backend_->camera_image(); }
  std::optional<CameraFrame> poll_camera_frame() override { return backend_->poll_camera_frame(); }

  ZembraModel model() const { return model_; }

 private:
  std::unique_ptr<ZembraBackend> backend_;
  std::uint16_t product_id_;
  ZembraModel model_;
};

/// The glasses SDK back end (ar_drivers/zembra_sdk.hpp), with the default
/// options.
GlassesResult<std::unique_ptr<ZembraBackend>> load_zembra_sdk(std::uint16_t product_id,
                                                              const std::optional<GlassesConfig>& config,
                                                              ZembraModel model);

/// How the HID back end tells that the glasses went away.
struct ZembraHidOptions {
  /// Whether the glasses are still attached; asked once no orientation
  /// packet has come for `silence_check`. Absent: never asked.
  std::function<bool()> device_present;
  std::chrono::milliseconds silence_check{1000};
};

/// The HID back end over interfaces 1 (commands) and 0 (IMU) of vendor
/// 0x35CA. A failed or empty read is dropped as a time-out; once the
/// glasses are found gone, `read_event` fails with "Zembra glasses
/// disconnected".
GlassesResult<std::unique_ptr<ZembraBackend>> open_zembra_hid_backend(const HidAccess& hid,
                                                                      ZembraHidOptions options = {});

/// The SDK back end, else (models allowing it) the HID back end. Either
/// back end looks on the USB bus whether the glasses are still attached
/// when they fall silent.
GlassesResult<std::unique_ptr<ZembraBackend>> create_zembra_backend(const std::shared_ptr<HidAccess>& hid,
                                                                    const std::optional<GlassesConfig>& config,
                                                                    std::uint16_t product_id, ZembraModel model);

/// Opens the first interface of `vendor_id` with `interface_number` that
/// opens. Errors: `NotFound`.
GlassesResult<HidDeviceHandle> open_hid_device(const HidAccess& hid, std::uint16_t vendor_id, int interface_number);

}  // namespace kx::ar_drivers::zembra
