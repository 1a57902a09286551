#pragma once
// The SDK back end of Zembra glasses: construction and teardown
// (sdk_driver.cpp), settings (sdk_settings.cpp) and the statistics report
// (sdk_stats.cpp).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ar_drivers/zembra.hpp"
#include "ar_drivers/zembra_sdk.hpp"
#include "glasses_library.hpp"
#include "sdk_channels.hpp"

namespace kx::ar_drivers::zembra {

/// How far the provider got, so that teardown undoes exactly that.
struct ProviderFlags {
  bool initialized = false;
  bool started = false;
  bool imu_open = false;
  std::uint8_t imu_mode = 0;  // the mode given to xr_device_provider_open_imu
};

/// What a teardown works on. `handle` null: nothing to do.
struct ProviderTeardown {
  std::shared_ptr<GlassesLibrary> library;
  void* handle = nullptr;
  ProviderFlags flags;
  std::optional<std::thread> stat_thread;
  /// The callback slot to free once the provider can no longer call back.
  std::optional<std::size_t> slot;
};

/// Closes, stops, shuts down and (with `destroy`) destroys the provider, in
/// that order and each only as far as the flags say. It first waits (at
/// most `options.stat_wait`) for the statistics report; when the report is
/// still running then, the rest is left to the thread that waits for it, so
/// the report never runs against a provider being shut down.
void teardown_zembra_provider(ProviderTeardown teardown, bool destroy, const ZembraSdkOptions& options);

/// Starts the statistics report on a background thread, once per process.
/// None when the report was made before (or runs), or cannot start.
std::optional<std::thread> start_stat_reporter(const std::shared_ptr<GlassesLibrary>& library, void* handle,
                                               const StatCredentials& credentials,
                                               std::shared_ptr<ZembraSink> sink);

class ZembraOfficialDriver final : public ZembraBackend {
 public:
  struct Parts {
    ZembraChannels channels;
    std::optional<std::string> serial;
    std::optional<CameraImage> camera_image;
    std::shared_ptr<GlassesLibrary> library;
    void* handle = nullptr;
    std::optional<std::thread> stat_thread;
    ProviderFlags flags;
    std::uint32_t product_id = 0;
    int device_type = 0;
    bool polling = false;
    /// Polling is the only pose source (type 1 whose IMU did not open), so
    /// it runs whether or not 6DoF is on.
    bool polling_only_source = false;
    bool six_dof = false;
    ZembraModel model = ZembraModel::Arvo;
    ZembraSdkOptions options;
  };

  explicit ZembraOfficialDriver(Parts parts) : p_(std::move(parts)) {}
  ZembraOfficialDriver(const ZembraOfficialDriver&) = delete;
  ZembraOfficialDriver& operator=(const ZembraOfficialDriver&) = delete;
  ~ZembraOfficialDriver() override;

  GlassesResult<GlassesEvent> read_event() override;
  void reset_pose(const PoseReset& reset) override;
  std::optional<std::string_view> serial() const override;
  std::optional<CameraFrame> poll_camera_frame() override;
  std::optional<CameraImage> camera_image() override { return p_.camera_image; }
  std::vector<SettingKind> supported_settings() override;
  std::optional<std::uint8_t> setting_max(SettingKind kind) override;
  GlassesResult<void> set_setting(GlassesSetting setting) override;
  GlassesResult<GlassesSetting> get_setting(SettingKind kind) override;

 private:
  /// The polled pose; none without one. Errors: the library refuses the
  /// pose where it is the only source of head tracking.
  GlassesResult<std::optional<GlassesEvent>> fetch_pose();
  /// Result of xr_device_provider_native_get_mode, or none when it failed
  /// or is missing.
  bool native_mode_on();

  Parts p_;
  bool pose_initialized_ = false;
  /// When the library last delivered an event or a pose.
  std::chrono::steady_clock::time_point last_delivery_ = std::chrono::steady_clock::now();
};

}  // namespace kx::ar_drivers::zembra
